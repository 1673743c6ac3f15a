#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace tarvolin {

/**
 * The Preferences window's program-folder field: a read-only line edit, made when the window is
 * first shown. A line edit lays out its text as it is built, which opens the font
 * database and loads the text shaper (about 4 MB) in a launcher whose window may never show; until
 * then this placeholder keeps the text. The edit takes the placeholder's place, its label and its
 * place in the Tab order, so to a screen reader and to the keyboard it is the field itself.
 */
class FolderField final : public QWidget {
    Q_OBJECT
public:
    explicit FolderField(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    /// Always: the folder changes only through the chooser.
    bool isReadOnly() const { return true; }
    /// The line edit, once made; null before.
    QLineEdit* edit() const { return edit_; }
    /// Puts the line edit in the placeholder's place, once; before its window first shows.
    void makeEdit();

private:
    QString text_;
    QPointer<QLineEdit> edit_;
};

} // namespace tarvolin
