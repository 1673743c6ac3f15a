// The floor: the least a Qt tray application can be. An icon in the tray with a menu of ten entries,
// and one hidden window. The launcher's start-up and idle figures are measured against it.
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QWidget window;
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter(&pixmap).fillRect(3, 3, 16, 16, Qt::darkGray);
    QMenu menu;
    for (int i = 0; i < 10; ++i)
        menu.addAction(QStringLiteral("Entry %1").arg(i + 1));
    QObject::connect(menu.actions().constLast(), &QAction::triggered, &application, &QCoreApplication::quit);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.setContextMenu(&menu);
    tray.show();
    return QApplication::exec();
}
