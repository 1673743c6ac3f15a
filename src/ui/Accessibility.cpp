/*
 * Supplies Qt with accessibles for the Preferences window, the home-page link and the lists of
 * combo boxes marked by reportItemAvailability. The factory that install registers chooses by
 * class name or by the object's ancestors, and a null answer leaves the object to Qt's own
 * accessible. A marked list hands out one item per row, which keeps its list and row number and
 * asks the view and model afresh at each query, so it holds no text or state that could go stale.
 */
#include "ui/Accessibility.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QListView>
#include <QPushButton>

#include <map>

namespace tarvolin::accessibility {

namespace {

// Written by reportItemAvailability and read by the factory, so both have to use this one name.
const char itemAvailabilityProperty[] = "tarvolinReportsItemAvailability";

class ListItemAccessible;

/// A combo box's list, with one accessible per row, made when first asked for.
class ItemListAccessible final : public QAccessibleWidget {
public:
    explicit ItemListAccessible(QAbstractItemView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~ItemListAccessible() override {
        // Qt's registry owns the registered items, and each points back at this list, so they must
        // go before the list does.
        for (const auto& [row, id] : items_)
            QAccessible::deleteAccessibleInterface(id);
    }

    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }
    // Zero without a model, which also makes every item invalid and keeps index() from being
    // reached with a null model.
    int rows() const { return view()->model() ? view()->model()->rowCount(view()->rootIndex()) : 0; }

    int childCount() const override { return rows(); }
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    // Row number to the registered item's id. It is mutable because the const child() fills it.
    // Entries stay when the model shrinks: their items turn invalid, and serve again if the row
    // comes back.
    mutable std::map<int, QAccessible::Id> items_;
};

/// One item of that list: its text, and whether it is available, selected and focused.
class ListItemAccessible final : public QAccessibleInterface {
public:
    ListItemAccessible(ItemListAccessible* list, int row) : list_(list), row_(row) {}

    // Checked at each call because the model can lose rows after the item was made: with 3 rows
    // left, the item for row 3 is invalid.
    bool isValid() const override { return list_->isValid() && row_ < list_->rows(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_->window(); }
    QAccessibleInterface* parent() const override { return list_; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text type) const override {
        if (!isValid())
            return {};
        // The model's accessible text wins over the displayed text, which is used when the former
        // is unset or empty.
        if (type == QAccessible::Name)
            return index().data(Qt::AccessibleTextRole).toString().isEmpty()
                       ? index().data(Qt::DisplayRole).toString()
                       : index().data(Qt::AccessibleTextRole).toString();
        if (type == QAccessible::Description)
            return index().data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }

    QRect rect() const override {
        if (!isValid())
            return {};
        // visualRect answers in viewport coordinates, while an accessible's rectangle has to be in
        // screen coordinates.
        const QRect local = list_->view()->visualRect(index());
        return QRect(list_->view()->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid())
            return state;
        QAbstractItemView* view = list_->view();
        const Qt::ItemFlags flags = index().flags();
        state.disabled = !(flags & Qt::ItemIsEnabled);
        // An item needs both flags to count as selectable and focusable: one that is selectable
        // but not enabled is reported as disabled and neither of these.
        if (!state.disabled && (flags & Qt::ItemIsSelectable)) {
            state.selectable = true;
            state.focusable = true;
        }
        if (view->selectionModel() && view->selectionModel()->isSelected(index()))
            state.selected = true;
        if (view->hasFocus() && view->currentIndex() == index())
            state.focused = true;
        return state;
    }

private:
    // Needs a model, so text(), rect() and state() check isValid() before they call it. A
    // QListView may show a column other than 0; the parent is the same root index that rows()
    // counts under.
    QModelIndex index() const {
        QAbstractItemView* view = list_->view();
        const auto* list = qobject_cast<const QListView*>(view);
        return view->model()->index(row_, list ? list->modelColumn() : 0, view->rootIndex());
    }

    ItemListAccessible* list_;
    const int row_;
};

// Makes a row's item at the first request and finds it by id afterwards, so repeated requests for
// a row give the same interface.
QAccessibleInterface* ItemListAccessible::child(int index) const {
    if (index < 0 || index >= rows())
        return nullptr;
    auto found = items_.find(index);
    if (found == items_.end()) {
        auto* item = new ListItemAccessible(const_cast<ItemListAccessible*>(this), index);
        // An item has no QObject through which Qt could find it, so it is registered explicitly
        // and its id kept.
        found = items_.emplace(index, QAccessible::registerAccessibleInterface(item)).first;
    }
    return QAccessible::accessibleInterface(found->second);
}

// Searches just the rows whose items have been made; an interface that child() never handed out
// gives -1.
int ItemListAccessible::indexOfChild(const QAccessibleInterface* child) const {
    for (const auto& [row, id] : items_)
        if (QAccessible::accessibleInterface(id) == child)
            return row;
    return -1;
}

/// The home-page link: a link, named by its purpose, pressed by its one action.
class LinkAccessible final : public QAccessibleWidget {
public:
    explicit LinkAccessible(QPushButton* button) : QAccessibleWidget(button, QAccessible::Link) {
        // Lets Qt report the link as the controller of objects connected to this signal.
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction() && widget()->isEnabled())
            static_cast<QPushButton*>(widget())->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Qt calls this with the class names of an object, the most derived first, so the names must match
// the meta-object's, namespace included. The casts rely on that match.
QAccessibleInterface* launcherAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("tarvolin::PreferencesWindow"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Dialog);
    if (className == QLatin1String("tarvolin::LinkButton"))
        return new LinkAccessible(static_cast<QPushButton*>(object));
    // A combo box's list sits in its popup, a child of the combo box.
    if (auto* view = qobject_cast<QAbstractItemView*>(object))
        for (const QObject* owner = view->parent(); owner; owner = owner->parent())
            if (qobject_cast<const QComboBox*>(owner))
                return owner->property(itemAvailabilityProperty).toBool() ? new ItemListAccessible(view) : nullptr;
    return nullptr;
}

} // namespace

void install() {
    // A static local is initialised once, so further calls do not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(launcherAccessible);
        return true;
    }();
    (void)installed;
}

// On the combo box, not its list: asking for the list would build the popup long before it is wanted.
void reportItemAvailability(QComboBox& combo) {
    // The factory reads this when it makes the list's accessible, so set it before that is first
    // asked for.
    combo.setProperty(itemAvailabilityProperty, true);
}

} // namespace tarvolin::accessibility
