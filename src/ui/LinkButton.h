#pragma once

#include <QColor>
#include <QPushButton>

namespace tarvolin {

/// The contrast ratio of two colours as WCAG 2 defines it, from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);

/// The colour a link is drawn in on the given background: pure blue where it reads well (light
/// windows), else the palette's own link colour if that reads, else blue lightened until it does.
QColor linkColourOn(const QColor& background, const QColor& paletteLink);

/// Text that reads well needs this much contrast to its background.
inline constexpr double readableContrast = 4.5;

/**
 * A flat push button that looks and acts as a link: its text in the link colour, underlined, a
 * focus frame of its own (a flat button draws none), pressed with Space or Enter, and reported to
 * screen readers as a link. An address reads left to right in any layout.
 */
class LinkButton final : public QPushButton {
    Q_OBJECT
public:
    explicit LinkButton(QWidget* parent = nullptr);

    /// The colour the text is drawn in, chosen for the window's background.
    QColor linkColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void followBackground();
};

} // namespace tarvolin
