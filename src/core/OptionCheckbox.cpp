#include "core/OptionCheckbox.h"

#include <QCheckBox>

namespace tarvolin::option {

int state(const QCheckBox* box) {
    switch (box->checkState()) {
    case Qt::Checked:
        return on;
    case Qt::Unchecked:
        return off;
    case Qt::PartiallyChecked:
        break;
    }
    return mixed;
}

void setState(QCheckBox* box, long long value) {
    if (value == on || value == off) {
        // A box that was shown mixed goes back to two states, so a click never produces a mixed value.
        box->setTristate(false);
        box->setCheckState(value == on ? Qt::Checked : Qt::Unchecked);
    } else {
        box->setCheckState(Qt::PartiallyChecked);
    }
}

bool selected(const QCheckBox* box) {
    return state(box) == on;
}

void setSelected(QCheckBox* box, bool isSelected) {
    setState(box, isSelected ? on : off);
}

} // namespace tarvolin::option
