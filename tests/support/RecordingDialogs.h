#pragma once

#include "platform/Dialogs.h"

#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

namespace tarvolin::test {

struct Alert {
    QString message;
    std::optional<QString> description;
    bool operator==(const Alert&) const = default;
};

/// Answers the folder chooser from a queue (an empty queue cancels) and records every alert.
class RecordingDialogs final : public Dialogs {
public:
    bool alert(const QString& message, const std::optional<QString>& description) override {
        alerts.push_back({message, description});
        return true;
    }
    std::optional<QString> chooseFolder(QWidget*, const QString& startFolder) override {
        ++folderDialogs;
        startFolders.push_back(startFolder);
        if (folderAnswers.empty())
            return std::nullopt;
        auto answer = folderAnswers.front();
        folderAnswers.pop_front();
        return answer;
    }
    void notice(const QString& title, const QString& text) override { notices.push_back({title, text}); }
    void raiseAlerts() override { ++raised; }

    std::vector<Alert> alerts;
    std::vector<Alert> notices;
    std::deque<std::optional<QString>> folderAnswers;
    int folderDialogs = 0;
    /// The folder each chooser opened in.
    QStringList startFolders;
    int raised = 0; ///< how often the alerts up were brought to the front
};

} // namespace tarvolin::test
