#include "ui/PreferencesWindow.h"
#include "ui/Accessibility.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace tarvolin {

namespace {

// A scroll area that asks for the whole of its contents: how much of that the window gets is the
// window's to decide, from its screen.
class ContentsSizedScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        if (!widget())
            return {}; // not measured before the window first shows
        const int frame = 2 * frameWidth();
        return widget()->sizeHint() + QSize(frame, frame);
    }
};

} // namespace

PreferencesWindow::PreferencesWindow()
    : contents_(new QWidget), scrollArea_(new ContentsSizedScrollArea(this)), trayMissing_(new QLabel(this)) {
    // A dialog: tiling window managers float it instead of stretching it over the screen.
    setWindowFlag(Qt::Dialog, true);
    // Before the first control exists: Qt asks for a control's accessible as it is set up, and keeps it.
    accessibility::install();
    ui.setupUi(contents_);
    accessibility::reportItemAvailability(*ui.optionClientBrowser);
    setObjectName(contents_->objectName());
    contents_->setObjectName(QStringLiteral("preferencesContents"));
    setWindowTitle(contents_->windowTitle());

    // The window takes its contents' size, so the spacer that keeps them at the top of a taller
    // window needs no height of its own.
    ui.bottomSpacer->changeSize(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    trayMissing_->setWordWrap(true);
    trayMissing_->hide();
    ui.windowLayout->insertWidget(0, trayMissing_);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setFocusPolicy(Qt::NoFocus); // no Tab stop of its own: it shows no focus, and holds no value
    // Handed to the scroll area at the first show: it measures its widget at once, which would lay
    // out text and load fonts at start, for a window that may never show.
    contents_->setParent(scrollArea_->viewport());
    layout->addWidget(scrollArea_);
    contents_->installEventFilter(this);
}

void PreferencesWindow::showCommandsMenu(const QList<QAction*>& commands) {
    if (commandsBar_)
        return;
    // A menu of its own over the same entries: the tray's menu belongs to the tray once it docks,
    // and a menu bar must never share it.
    commandsBar_ = new QMenuBar(this);
    QMenu* launcher = commandsBar_->addMenu(tr("&Launcher"));
    launcher->addActions(commands);
    layout()->setMenuBar(commandsBar_);
    trayMissing_->setText(tr("There is no tray on this desktop: the launcher's commands are in its \"Launcher\" "
                             "menu (on GNOME, the AppIndicator extension shows tray icons)."));
    trayMissing_->show();
    if (isVisible())
        fitToScreen();
}

void PreferencesWindow::hideCommandsMenu() {
    if (!commandsBar_)
        return;
    layout()->setMenuBar(nullptr);
    commandsBar_->hide();
    commandsBar_->deleteLater(); // a key or click of its own may be what led here
    commandsBar_ = nullptr;
    trayMissing_->hide();
    if (isVisible())
        fitToScreen();
}

QString PreferencesWindow::trayMissingText() const {
    return trayMissing_->isVisibleTo(this) ? trayMissing_->text() : QString();
}

QSize PreferencesWindow::fittingSize(const QRect& available) const {
    // Not the minimum height: a wrapped text is tallest at its narrowest, which it never gets here.
    int width = std::max(contents_->sizeHint().width(), contents_->minimumSizeHint().width());
    int height = contents_->sizeHint().height();
    if (commandsBar_)
        height += commandsBar_->sizeHint().height();
    if (height > available.height()) {
        height = available.height();
        width += scrollArea_->verticalScrollBar()->sizeHint().width();
    }
    return {std::min(width, available.width()), height};
}

void PreferencesWindow::fitToScreen() {
    const QScreen* shownOn = screen();
    if (!shownOn)
        return;
    // The window manager's frame, once it has told it, is part of what must fit.
    const QSize frame = isVisible() ? frameGeometry().size() - geometry().size() : QSize();
    QRect available = shownOn->availableGeometry();
    available.setSize(available.size() - frame);
    const QSize size = fittingSize(available);
    setFixedSize(size);
    // Scroll bars only where the window is cut short: at its own size the contents fit, and a bar
    // that a rounding summoned would narrow them until they wrap.
    const QSize natural = fittingSize(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    scrollArea_->setVerticalScrollBarPolicy(size.height() < natural.height() ? Qt::ScrollBarAsNeeded
                                                                             : Qt::ScrollBarAlwaysOff);
    scrollArea_->setHorizontalScrollBarPolicy(size.width() < natural.width() ? Qt::ScrollBarAsNeeded
                                                                             : Qt::ScrollBarAlwaysOff);
}

void PreferencesWindow::setVisible(bool visible) {
    // Before anything of the window is laid out or shown: Qt polishes even a hidden window soon
    // after it is made, so polishing is no sign that it will show.
    if (visible)
        ui.BasePath->makeEdit();
    QWidget::setVisible(visible);
}

void PreferencesWindow::showEvent(QShowEvent* event) {
    if (!shownOnce_) {
        // The sections stand apart by half as much again as the controls within one.
        shownOnce_ = true;
        ui.windowLayout->setSpacing(3 * style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing) / 2);
        scrollArea_->setWidget(contents_);
    }
    fitToScreen(); // before the window is mapped, so it never shows larger than its screen
    QWidget::showEvent(event);
}

void PreferencesWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PreferencesWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == contents_) {
        if (event->type() == QEvent::LayoutRequest && isVisible())
            fitToScreen(); // a control shown or hidden, a longer folder
        else if (event->type() == QEvent::WindowTitleChange)
            setWindowTitle(contents_->windowTitle()); // a translation loaded later
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tarvolin
