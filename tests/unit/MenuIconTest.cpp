/*
 * Draws the menu icon for the three service states and judges the pixels by rule, without stored
 * reference images. Template icons are read by their alpha, as only the mask counts there. Panel
 * icons are first painted on a solid background and then read by grey brightness. Thresholds are
 * shares of the image's area, so the same test serves sizes from 16 to 48 pixels. The last test
 * looks only at the sizes that the finished QIcon offers.
 */
#include "ui/MenuIcon.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

constexpr ServiceShown states[] = {ServiceShown::Stopped, ServiceShown::Starting, ServiceShown::Running};
constexpr int sizes[] = {16, 22, 24, 32, 48};

// Antialiased edges have partial alpha; a pixel counts as opaque from about half coverage, 128 of
// 255.
bool opaque(const QImage& image, int x, int y) {
    return qAlpha(image.pixel(x, y)) >= 128;
}

// A point of the artwork's 22-unit grid, at the image's size.
bool opaqueAt(const QImage& image, double gridX, double gridY) {
    // At size 44 the scale is 2, so grid point (11.5, 11) is pixel (23, 22). At size 22 the scale
    // is 1 and the cast cuts the fraction off, giving (11, 11).
    const double scale = image.width() / 22.0;
    return opaque(image, int(gridX * scale), int(gridY * scale));
}

TEST(MenuIcon, AsATemplateTheStatesDifferInTheirMaskAlone) {
    for (const int size : sizes)
        for (const ServiceShown one : states)
            for (const ServiceShown other : states) {
                // Lets each pair through once and no state against itself, which leaves three
                // pairs for each size.
                if (one >= other)
                    continue;
                const QImage first = drawMenuIcon(one, IconStyle::Template, size);
                const QImage second = drawMenuIcon(other, IconStyle::Template, size);
                // Reduced to an alpha mask, as a template image is, each two still differ plainly.
                int differing = 0;
                for (int y = 0; y < size; ++y)
                    for (int x = 0; x < size; ++x)
                        differing += opaque(first, x, y) != opaque(second, x, y);
                // A twelfth of the area, in whole pixels: 21 of 256 at size 16, 192 of 2304 at
                // size 48.
                EXPECT_GE(differing, size * size / 12)
                    << "states " << int(one) << " and " << int(other) << ", size " << size;
            }
}

TEST(MenuIcon, ATemplateCarriesItsMarksAsHolesAndNoColour) {
    struct Case {
        ServiceShown state;
        double x, y;
        bool opaque;
        const char* where;
    };
    const Case cases[] = {
        {ServiceShown::Running, 11.5, 11, false, "inside the play mark"},
        {ServiceShown::Running, 5, 11, true, "on the disc beside the mark"},
        {ServiceShown::Running, 11, 3, true, "on the disc's top"},
        {ServiceShown::Stopped, 11, 11, true, "the stop square"},
        {ServiceShown::Stopped, 11, 5.8, false, "between square and ring"},
        {ServiceShown::Stopped, 11, 3, true, "on the ring"},
        {ServiceShown::Stopped, 1, 1, false, "outside the ring"},
        {ServiceShown::Starting, 5, 11, false, "in the spinner's ring"},
        {ServiceShown::Starting, 11, 11, true, "inside the spinner's ring"},
        {ServiceShown::Starting, 15, 7, true, "in the spinner's opening"},
        {ServiceShown::Starting, 11, 3, true, "on the disc's top"},
    };
    // The artwork's own grid size and exactly twice it, so the points fall on the same places of
    // the drawing in both.
    for (const int size : {22, 44})
        for (const Case& c : cases) {
            const QImage image = drawMenuIcon(c.state, IconStyle::Template, size);
            EXPECT_EQ(opaqueAt(image, c.x, c.y), c.opaque) << c.where << ", size " << size;
        }
    for (const ServiceShown state : states) {
        const QImage image = drawMenuIcon(state, IconStyle::Template, 22);
        // The mask drops the alpha byte and keeps red, green and blue, which must all be zero
        // however opaque the pixel is. ASSERT ends the test at the first coloured pixel instead of
        // reporting hundreds.
        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < 22; ++x)
                ASSERT_EQ(image.pixel(x, y) & 0x00ffffff, 0u) << "colour at " << x << "," << y;
    }
}

QImage onPanel(ServiceShown state, const QColor& panel, int size) {
    // This format has no alpha, so the icon is blended with the panel colour and the pixels read
    // later are the ones a person would see.
    QImage shown(size, size, QImage::Format_RGB32);
    shown.fill(panel);
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // image is returned.
    QPainter(&shown).drawImage(0, 0, drawMenuIcon(state, IconStyle::Panel, size));
    return shown;
}

TEST(MenuIcon, APanelIconReadsOnDarkAndLightPanelsAndTheStatesLookApart) {
    for (const QColor panel :
         {QColor(Qt::black), QColor(0x30, 0x30, 0x30), QColor(0x80, 0x80, 0x80), QColor(Qt::white)})
        for (const int size : sizes) {
            const std::string where = panel.name().toStdString();
            const QImage stopped = onPanel(ServiceShown::Stopped, panel, size);
            for (const ServiceShown state : states) {
                const QImage shown = onPanel(state, panel, size);
                int contrasting = 0;
                int differing = 0; // from the stopped icon, in brightness alone
                for (int y = 0; y < size; ++y)
                    for (int x = 0; x < size; ++x) {
                        // On the middle grey panel, 128, only pixels darker than 48 or brighter
                        // than 208 count, so an icon of medium tones would fail there.
                        contrasting += std::abs(qGray(shown.pixel(x, y)) - qGray(panel.rgb())) > 80;
                        differing += std::abs(qGray(stopped.pixel(x, y)) - qGray(shown.pixel(x, y))) > 80;
                    }
                EXPECT_GE(contrasting, size * size / 10)
                    << "state " << int(state) << " on " << where << ", size " << size;
                // The stopped icon is the reference, and compared with itself it would give no
                // differing pixels.
                if (state != ServiceShown::Stopped)
                    EXPECT_GE(differing, size * size / 8)
                        << "state " << int(state) << " on " << where << ", size " << size;
            }
        }
}

TEST(MenuIcon, TheTrayIconHoldsEveryTraySize) {
    for (const ServiceShown state : states) {
        const QIcon icon = menuIcon(state);
        for (const int size : {16, 22, 24, 32, 44, 48})
            EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
    }
}

} // namespace
} // namespace tarvolin
