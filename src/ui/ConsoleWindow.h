#pragma once

#include "service/TerminalText.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tarvolin {

namespace service {
class ServiceOutput;
} // namespace service

/**
 * "Tarvolin Service Console": what the service says in its current run, or said in its last one,
 * live. Standard error is drawn in a colour of its own, the launcher's notes in italics; the view
 * follows the end unless the user has scrolled up, and keeps the newest lines only. Built the first
 * time it is asked for; closing it hides it. New lines are shown a slice at a time, so that a flood
 * leaves the event loop free; hidden, the window keeps no lines and is filled afresh once shown.
 */
class ConsoleWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxLines = 10'000;
    /// The most old lines the view drops for new ones; past that it is filled afresh.
    static constexpr int maxLinesDropped = 1'000;
    /// What showing one slice of the lines may take: the event loop runs between slices.
    static constexpr std::chrono::milliseconds sliceTime{8};

    ConsoleWindow(service::ServiceOutput& output, std::function<void()> openLogFile, QWidget* parent = nullptr);

    QPlainTextEdit* view() const { return view_; }
    QLineEdit* findField() const { return find_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* openLogButton() const { return openLog_; }

    /// Selects the next match of the find field's text, from the end back to the start.
    bool findNext(bool backwards = false);
    /// Copies the selection, or everything shown when nothing is selected.
    void copy();
    /// Shows now what is still waiting to be shown; the event loop shows it a slice at a time.
    void showPending();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void append(const std::vector<service::ConsoleLine>& lines);
    void clearAll();
    void refillFromOutput();
    /// How many lines past the most the view would hold with the waiting ones shown.
    int excess() const;
    enum class Pace { Paced, Now };
    void showSlice(Pace pace);
    static int nextSlice(int slice, std::size_t shown, qint64 nanoseconds);
    template <typename Iterator> void insert(Iterator first, Iterator last);

    service::ServiceOutput& output_;
    std::deque<service::ConsoleLine> pending_; // come, not yet shown
    std::vector<service::ConsoleLine> refill_; // what the view is being filled afresh with
    std::size_t refilled_ = 0;                 // how much of it is shown
    bool stale_ = false;       // to be filled afresh from the output: lines came while hidden, or too many
    bool refillAgain_ = false; // too many came during a refill: another follows it
    qint64 refilling_ = 0;     // nanoseconds the fill under way has taken so far
    qint64 lastRefill_ = 0;    // and the last one took
    QElapsedTimer sinceRefill_;
    int appendSlice_ = 200;
    int refillSlice_ = 1'000;
    QTimer slices_;
    QPlainTextEdit* view_;
    QLineEdit* find_;
    QPushButton* copy_;
    QPushButton* openLog_;
    QColor errorColour_;
    QColor noteColour_;
};

} // namespace tarvolin
