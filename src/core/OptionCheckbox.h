#pragma once

class QCheckBox;

namespace tarvolin {

// An option checkbox speaks the launcher's own state integers: 1 on, 0 off, -1 mixed. Only 1 counts
// as selected. Qt's Qt::Checked (2) is never what gets stored.
namespace option {
inline constexpr int on = 1;
inline constexpr int off = 0;
inline constexpr int mixed = -1;

int state(const QCheckBox* box);
/// 1 turns the box on, 0 off; any other value shows it mixed, which reads as not selected.
void setState(QCheckBox* box, long long state);
bool selected(const QCheckBox* box);
void setSelected(QCheckBox* box, bool selected);
} // namespace option

} // namespace tarvolin
