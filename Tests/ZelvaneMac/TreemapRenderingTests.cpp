/*
 * Tests the treemap renderer, its label text and its PNG output against what each case can work
 * out on its own. The cushion tests shade each box of a layout into a Reference, byte by byte from
 * the shading formula, and compare the result with renderTreemapImage through expectPixels. Other
 * tests check that banded multi-threaded shading and bevels match one thread, and that stopped,
 * oversized and short-palette renders behave as expected. The label tests check where text
 * appears, its bidirectional order and the folder bevels. main creates a QGuiApplication before
 * the tests run, because drawing text needs one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include <QGlyphRun>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "TestTrees.hpp"
#include "ZelvaneMac/Core/Treemap/TreemapRendering.hpp"
#include "TreeBuilder.hpp"

using namespace zelvane;

namespace {

// The shading written out pixel by pixel from its definition, to compare the renderer with.
// Each pixel takes the intensity evaluated at the left pixel of its pair; the last column
// (and a pixel whose partner would be the last column) is evaluated on its own.
struct Reference {
    // Pixel width and height of the picture; rgba holds 4 bytes per pixel, row by row, and starts
    // all zero, so pixels no box covers read as transparent.
    int pw, ph;
    std::vector<uint8_t> rgba;
    Reference(int w, int h) : pw(w), ph(h), rgba(size_t(w) * size_t(h) * 4, 0) {}

    // Covered pixels are found by rounding the rectangle inward by half a pixel: with minX 3.6 and
    // maxX 4.2 at scale 1, px0 = trunc(4.1) = 4 and px1 = trunc(3.7) = 3, so nothing is painted.
    // x1, x2, y1 and y2 are the linear and squared coefficients of the cushion along each axis.
    void shade(const TreemapRect& r, float x1, float x2, float y1, float y2, TreemapRGB c, double s, bool gradient) {
        auto tr = [](double v) { return int(std::trunc(v)); };
        int px0 = std::max(0, tr(s * r.minX() + 0.5)), px1 = std::min(pw - 1, tr(s * r.maxX() - 0.5));
        int py0 = std::max(0, tr(s * r.minY() + 0.5)), py1 = std::min(ph - 1, tr(s * r.maxY() - 0.5));
        if (px1 < px0 || py1 < py0) return;
        const float fs = float(s);
        // Edge factor: 0.8 only when four times the scale is below both pixel spans. A 10 × 20
        // pixel box has spans 9 and 19, so at scale 2 (8 < 9) the last row and column are
        // darkened, and at scale 3 (12 ≥ 9) they are not.
        const float f = (4 * fs < float(py1 - py0) && 4 * fs < float(px1 - px0)) ? 0.8f : 1.0f;
        // Light direction (-1, -1, 10), normalised by sqrt(1 + 1 + 100).
        const double len = std::sqrt(102.0);
        const float lx = float(-1 / len), ly = float(-1 / len), lz = float(10 / len);
        // nx and ny become the slopes 2·x2·X + x1 and 2·y2·Y + y1 at the pixel centre in points.
        const float X2 = 2 * x2, Y2 = 2 * y2;
        for (int py = py0; py <= py1; ++py) {
            for (int px = px0; px <= px1; ++px) {
                // e is the left pixel of the pair px belongs to. With px0 = 0 and px1 = 4, pixels
                // 0 and 1 use e = 0, pixels 2 and 3 use e = 2, and pixel 4, the last column, is
                // evaluated on its own.
                int e = px0 + 2 * ((px - px0) / 2);
                if (px == px1 || e + 1 >= px1) e = px;
                // Flat intensity, used when the gradient is off.
                float I = 0.85f;
                if (gradient) {
                    float Y = (float(py) + 0.5f) / fs, ny = Y2 * Y + y1;
                    float X = (float(e) + 0.5f) / fs, nx = X2 * X + x1;
                    // Cosine between the light and the normal (-nx, -ny, 1), clamped to 1 on the
                    // next line.
                    I = ((lz - ly * ny) - nx * lx) / std::sqrt((ny * ny + 1) + nx * nx);
                    if (I > 1) I = 1;
                }
                // The edge darkening goes by the evaluated column e, so a pixel paired into the
                // last column is darkened with it.
                if (e == px1 || py == py1) I *= f;
                // Ambient 0.13 plus 0.87 of the light, scaled. Flat: (0.85·0.87 + 0.13)·1.4666667
                // ≈ 1.2753, so grey 100 gives 127. At an edge, 0.85·0.8 = 0.68 gives ≈ 1.0584,
                // which is 105.
                float k = (I * 0.87f + 0.13f) * 1.4666667f;
                uint8_t* p = &rgba[(size_t(py) * size_t(pw) + size_t(px)) * 4];
                const float comps[3] = {c.r, c.g, c.b};
                for (int i = 0; i < 3; ++i) {
                    float v = comps[i] * k;
                    // NaN and values of 255 or more give 255, values of 0 or less give 0, and the
                    // rest are truncated. 255 · 1.2753 therefore saturates to 255.
                    p[i] = std::isnan(v) || v >= 255 ? 255 : v <= 0 ? 0 : uint8_t(v);
                }
                // Covered pixels are opaque, so the colour bytes are the same whether read as
                // premultiplied or not.
                p[3] = 255;
            }
        }
    }
    // Takes the four coefficients from a laid-out surface and narrows them to float, as the
    // shading uses them.
    void shade(const TreemapRect& r, const CushionSurface& s, TreemapRGB c, double scale, bool gradient) {
        shade(r, float(s.x1), float(s.x2), float(s.y1), float(s.y2), c, scale, gradient);
    }
};

// Compares every byte; reports the first differing pixel.
void expectPixels(const QImage& image, const Reference& ref) {
    ASSERT_EQ(image.width(), ref.pw);
    ASSERT_EQ(image.height(), ref.ph);
    ASSERT_EQ(image.format(), QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < ref.ph; ++y) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < ref.pw; ++x)
            for (int c = 0; c < 4; ++c)
                if (line[x * 4 + c] != ref.rgba[(size_t(y) * size_t(ref.pw) + size_t(x)) * 4 + size_t(c)]) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": "
                                  << int(line[x * 4 + c]) << " != "
                                  << int(ref.rgba[(size_t(y) * size_t(ref.pw) + size_t(x)) * 4 + size_t(c)]);
                    return;
                }
    }
}

// Render options with only scale, gradient and labels set; everything else keeps its default.
TreemapRenderOptions plain(double scale, bool gradient = true, bool labels = false) {
    TreemapRenderOptions o;
    o.pixelScale = scale;
    o.gradientEnabled = gradient;
    o.showLabels = labels;
    return o;
}

// Thirteen identical grey entries, so whichever slot a leaf names, it shades as grey 100.
PaletteRGB grey100() { return PaletteRGB(13, TreemapRGB{100, 100, 100}); }

// Byte 3 of a 4-byte pixel, the alpha of the RGBA8888 images these tests render.
int alpha(const QImage& image, int x, int y) { return image.constScanLine(y)[x * 4 + 3]; }

}  // namespace

TEST(CushionShading, FlatBoxesAndTheEdgeFactor) {
    TreemapLayout layout;
    layout.leaves.push_back({nullptr, {0, 0, 10, 10}, {}, 0});
    TreemapImage out = renderTreemapImage({12, 12}, layout, grey100(), plain(1, false));
    ASSERT_TRUE(out.ok());
    const QImage& img = out.image;
    // Pixel (4, 4) lies inside the 10 × 10 box, away from its edges: flat grey 100 gives 127, as
    // traced in Reference::shade.
    const uchar* p = img.constScanLine(4) + 4 * 4;
    EXPECT_EQ(p[0], 127);
    EXPECT_EQ(p[1], 127);
    EXPECT_EQ(p[3], 255);
    // Last row and column are darkened: 4 × scale is below both spans.
    EXPECT_EQ(img.constScanLine(4)[9 * 4], 105);
    EXPECT_EQ(img.constScanLine(9)[4 * 4], 105);
    // Uncovered pixels stay transparent.
    EXPECT_EQ(alpha(img, 10, 4), 0);
    EXPECT_EQ(alpha(img, 4, 11), 0);

    // 10 × 20 pixels: darkened at scale 2, not at scale 3.
    for (double scale : {2.0, 3.0}) {
        TreemapLayout l;
        // Points are divided by the scale so the picture is 10 × 20 pixels at both scales; only
        // the edge factor differs between the two.
        l.leaves.push_back({nullptr, {0, 0, 10 / scale, 20 / scale}, {}, 0});
        QImage im = renderTreemapImage({10 / scale, 20 / scale}, l, grey100(), plain(scale, false)).image;
        ASSERT_EQ(im.width(), 10);
        EXPECT_EQ(im.constScanLine(5)[9 * 4], scale == 2 ? 105 : 127) << scale;
        EXPECT_EQ(im.constScanLine(5)[8 * 4], 127);
    }

    // A full component saturates.
    TreemapImage bright = renderTreemapImage({12, 12}, layout, PaletteRGB(13, TreemapRGB{255, 0, 10}), plain(1, false));
    // 255 · 1.2753 clamps to 255, while a zero component stays 0.
    EXPECT_EQ(bright.image.constScanLine(3)[3 * 4], 255);
    EXPECT_EQ(bright.image.constScanLine(3)[3 * 4 + 1], 0);
}

TEST(CushionShading, EveryPixelOfEveryWidthIsPainted) {
    // A box from x = 1 to 1 + width covers columns trunc(1.5) = 1 through trunc(width + 0.5) =
    // width. These are exactly the pixels where the odd-width pairing must leave no gap, with or
    // without the gradient.
    for (int width = 1; width <= 9; ++width) {
        for (bool gradient : {false, true}) {
            TreemapLayout layout;
            CushionSurface s;
            s.addRidgeX(1, 1 + width, 0.1638);
            s.addRidgeY(1, 4, 0.1638);
            layout.leaves.push_back({nullptr, {1, 1, double(width), 3}, s, 3});
            QImage img = renderTreemapImage({double(width) + 2, 5}, layout, grey100(), plain(1, gradient)).image;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const bool inside = x >= 1 && x <= width && y >= 1 && y <= 3;
                    EXPECT_EQ(alpha(img, x, y), inside ? 255 : 0) << "width " << width << " at " << x << "," << y;
                }
        }
    }
    // A leaf narrower than a pixel after rounding stays transparent.
    TreemapLayout thin;
    // 3.6 to 4.2 rounds inward to an empty column range, so no pixel is painted.
    thin.leaves.push_back({nullptr, {3.6, 0, 0.6, 5}, {}, 0});
    QImage img = renderTreemapImage({8, 5}, thin, grey100(), plain(1)).image;
    for (int x = 0; x < 8; ++x) EXPECT_EQ(alpha(img, x, 2), 0);
}

TEST(CushionShading, GoldenPixelsFromLaidOutTrees) {
    testsupport::TreeBuilder t;
    FileNode* root = t.root("/");
    FileNode* outer = t.folder(root, "outer");
    t.file(outer, "a.bin", 600);
    t.file(outer, "b.bin", 250);
    t.file(root, "c.bin", 150);
    root->aggregateSizes();

    const PaletteRGB palette = defaultPaletteRGB();
    // All three files share the extension ranked 5, so the reference shades each leaf with
    // palette[5].
    ColorRank rank{{"bin", 5}};
    TreemapLayoutOptions lo;
    lo.showLabels = false;
    lo.colorRank = &rank;
    FileNode* roots[] = {root};
    // This capacity makes the layout produce exactly one free-space box, as asserted below, which
    // the reference shades in freeSpaceRGB.
    const VolumeCapacity cap[] = {{4000, 1000}};
    for (double scale : {1.0, 2.0, 1.5}) {
        TreemapLayout layout = layoutMultiRootTreemap(roots, {0, 0, 157, 63}, lo, true, cap);
        ASSERT_EQ(layout.leaves.size(), 3u);
        ASSERT_EQ(layout.freeSpaceBoxes.size(), 1u);
        TreemapImage out = renderTreemapImage({157, 63}, layout, palette, plain(scale));
        ASSERT_TRUE(out.ok());
        // Pixel sizes are rounded up: at scale 1.5 that gives 235.5 → 236 by 94.5 → 95.
        Reference ref(int(std::ceil(157 * scale)), int(std::ceil(63 * scale)));
        for (const auto& leaf : layout.leaves) ref.shade(leaf.rect, leaf.surface, palette[5], scale, true);
        ref.shade(layout.freeSpaceBoxes[0].rect, layout.freeSpaceBoxes[0].surface, freeSpaceRGB(palette), scale, true);
        expectPixels(out.image, ref);
        EXPECT_DOUBLE_EQ(out.image.devicePixelRatio(), scale);
    }
}

TEST(CushionShading, ShadingInBandsOnManyThreadsGivesTheSamePixelsAsOneThread) {
    // Four hundred files in 17 folders with varied sizes give many boxes, so the shading is split
    // over bands on several threads.
    fixtures::TempDir dir;
    for (int i = 0; i < 400; ++i)
        fixtures::writeFile(dir / ("t/d" + std::to_string(i % 17) + "/f" + std::to_string(i) + (i % 3 ? ".a" : ".b")),
                            1000 + (i * 7919) % 60000);
    RootRef root = fixtures::loadTreeFromDisk(dir / "t");
    const PaletteRGB palette = defaultPaletteRGB();
    ColorRank rank{{"a", 2}, {"b", 7}};
    TreemapLayoutOptions lo;
    lo.colorRank = &rank;
    const RootRef roots[] = {root};
    // Total and free capacity are set as multiples of the tree's size, so free space is laid out
    // alongside the tree.
    const VolumeCapacity cap[] = {{int64_t(root->effectiveSize()) * 3, int64_t(root->effectiveSize()) * 2}};
    const TreemapLayout layout = layoutMultiRootTreemap(roots, {0, 0, 701, 433}, lo, true, cap);
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        TreemapRenderOptions one = plain(scale);
        one.maxThreads = 1;
        const TreemapImage single = renderTreemapImage({701, 433}, layout, palette, one);
        ASSERT_TRUE(single.ok());
        // Each thread count must give pixels equal to the single-threaded render; QImage equality
        // compares pixels.
        for (int threads : {0, 3, 64}) {
            TreemapRenderOptions many = plain(scale);
            many.maxThreads = threads;
            const TreemapImage banded = renderTreemapImage({701, 433}, layout, palette, many);
            ASSERT_TRUE(banded.ok());
            EXPECT_TRUE(banded.image == single.image) << threads << " threads";
        }
    }
}

// A job stopped meanwhile makes no picture.
TEST(CushionShading, AStoppedRenderMakesNoPicture) {
    TreemapLayout layout;
    layout.leaves.push_back({nullptr, {0, 0, 900, 600}, {}, 0});
    // The flag is set before the call, so the render sees it stopped from the start and returns
    // the cancelled status with a null image.
    CancelFlag stopped;
    stopped.set();
    TreemapRenderOptions cancelled = plain(1);
    cancelled.cancel = &stopped;
    const TreemapImage none = renderTreemapImage({900, 600}, layout, defaultPaletteRGB(), cancelled);
    EXPECT_EQ(none.status, TreemapRenderStatus::cancelled);
    EXPECT_TRUE(none.image.isNull());
}

TEST(CushionShading, PaletteSlotsBeyondThePaletteFallBackToGrey) {
    TreemapLayout layout;
    // Slot 200 lies beyond any palette; slot 2 lies beyond the two-colour palette given.
    layout.leaves.push_back({nullptr, {0, 0, 4, 4}, {}, 200});
    layout.leaves.push_back({nullptr, {4, 0, 4, 4}, {}, 2});
    // A palette of two colours is completed from the defaults.
    PaletteRGB shortPalette{{255, 0, 0}, {0, 255, 0}};
    QImage img = renderTreemapImage({8, 4}, layout, shortPalette, plain(1, false)).image;
    // The expected colours come from the default palette: slot 200 shades as its slot 12, and slot
    // 2 takes the default's own slot 2.
    const PaletteRGB full = TreemapColorSettings::paletteRGB({});
    Reference ref(8, 4);
    ref.shade({0, 0, 4, 4}, CushionSurface{}, full[12], 1, false);
    ref.shade({4, 0, 4, 4}, CushionSurface{}, full[2], 1, false);
    expectPixels(img, ref);
}

TEST(CushionShading, OversizedPicturesAreRefused) {
    TreemapLayout layout;
    // Refused: 100000² pixels, a width of 32769, 20000² = 4·10⁸ pixels, an infinite width and a
    // NaN width. At scale 0.5, 20000 points become 10000² pixels and pass.
    for (QSizeF size : {QSizeF(100000, 100000), QSizeF(32769, 1), QSizeF(20000, 20000), QSizeF(qInf(), 10),
                        QSizeF(std::nan(""), 10)}) {
        TreemapImage out = renderTreemapImage(size, layout, grey100(), plain(1));
        EXPECT_EQ(out.status, TreemapRenderStatus::imageTooLarge) << size.width();
        EXPECT_TRUE(out.image.isNull());
    }
    EXPECT_EQ(renderTreemapImage({20000, 20000}, layout, grey100(), plain(0.5)).status, TreemapRenderStatus::ok);
    EXPECT_EQ(renderTreemapImage({100, 100}, layout, grey100(), plain(std::nan(""))).status,
              TreemapRenderStatus::imageTooLarge);
    EXPECT_TRUE(renderExtensionSwatch("x", {}, grey100(), {1e9, 1e9}, 1).isNull());

    // The cases bracket the limit: 32768 × 8192 = 268,435,456 pixels passes, while 32768 × 8193
    // and 16385 × 16385 = 268,468,225 do not.
    auto limit = treemapPixelSize({32768, 8192}, 1);
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->width, 32768);
    EXPECT_FALSE(treemapPixelSize({32768, 8193}, 1));
    EXPECT_FALSE(treemapPixelSize({16385, 16385}, 1));

    // Tiny and negative sizes still give one pixel.
    auto tiny = treemapPixelSize({0.2, -5}, 1);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->width, 1);
    EXPECT_EQ(tiny->height, 1);
    // A width of 0.2 points at scale 1 still renders one pixel wide.
    EXPECT_EQ(renderTreemapImage({0.2, 3}, layout, grey100(), plain(1)).image.width(), 1);
}

TEST(CushionShading, SwatchIsOneRidgedCushion) {
    const PaletteRGB palette = defaultPaletteRGB();
    ColorRank rank{{"mp3", 0}, {"bad", 900}};
    QImage swatch = renderExtensionSwatch("mp3", rank, palette, {16, 12}, 2);
    ASSERT_FALSE(swatch.isNull());
    EXPECT_EQ(swatch.width(), 32);
    EXPECT_EQ(swatch.height(), 24);
    EXPECT_DOUBLE_EQ(swatch.devicePixelRatio(), 2);
    // With x1 = 16·kx and x2 = −kx, the slope kx·(16 − 2X) is zero at X = 8, the middle of the 16
    // points, and likewise at Y = 6. That gives one ridge centred on the swatch.
    const float kx = 0.72f / 16.0f, ky = 0.72f / 12.0f;
    Reference ref(32, 24);
    ref.shade({0, 0, 16, 12}, 16.0f * kx, -kx, 12.0f * ky, -ky, palette[0], 2, true);
    expectPixels(swatch, ref);

    // An extension absent from the rank and one ranked past the palette both shade with
    // palette[12].
    for (const char* grey : {"unknown", "bad"}) {
        QImage g = renderExtensionSwatch(grey, rank, palette, {16, 12}, 2);
        Reference gr(32, 24);
        gr.shade({0, 0, 16, 12}, 16.0f * kx, -kx, 12.0f * ky, -ky, palette[12], 2, true);
        expectPixels(g, gr);
    }
}

TEST(TreemapLabels, TextOnlyWhereThereIsRoom) {
    testsupport::TreeBuilder t;
    FileNode* wide = t.loose("wide.txt", false, 1234, 1234);
    FileNode* narrow = t.loose("narrow.txt", false, 1234, 1234);
    TreemapLayout layout;
    // The wide leaf (80 points) and the 15-point free-space box are expected to get text, while
    // the 79-point leaf and the 14-point box are not.
    layout.leaves.push_back({wide, {0, 0, 80, 12}, {}, 0});
    layout.leaves.push_back({narrow, {0, 20, 79, 30}, {}, 0});
    layout.freeSpaceBoxes.push_back({{100, 0, 80, 15}, {}, 5000000});
    layout.freeSpaceBoxes.push_back({{100, 20, 80, 14}, {}, 5000000});

    // Dark enough that white text shows on the lightened free-space grey too.
    const PaletteRGB dark(13, TreemapRGB{40, 40, 40});
    const QImage bare = renderTreemapImage({200, 60}, layout, dark, plain(1, false, false)).image;
    const QImage labelled = renderTreemapImage({200, 60}, layout, dark, plain(1, false, true)).image;
    auto differs = [&](QRect area) {
        // QRect's bottom() and right() are inclusive, so the loops cover exactly the width ×
        // height pixels of the area.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (bare.pixel(x, y) != labelled.pixel(x, y)) return true;
        return false;
    };
    EXPECT_TRUE(differs(QRect(0, 0, 80, 12)));
    EXPECT_FALSE(differs(QRect(0, 20, 79, 30)));
    EXPECT_TRUE(differs(QRect(100, 0, 80, 15)));
    EXPECT_FALSE(differs(QRect(100, 20, 80, 14)));
    // Text stays inside its rectangle.
    EXPECT_FALSE(differs(QRect(0, 13, 90, 6)));
}

TEST(TreemapLabels, FolderBevelsFollowThePixelScale) {
    testsupport::TreeBuilder t;
    FileNode* folder = t.root("/");
    t.file(folder, "f", 10);
    folder->aggregateSizes();
    TreemapLayout layout;
    // Label strip 10, 10, 100 × 12 inside a box 10, 10, 100 × 40; the layout has no leaves, so
    // only bevel and text can be painted.
    layout.folderLabels.push_back({folder, {10, 10, 100, 12}, {10, 10, 100, 40}});
    for (double scale : {1.0, 2.0}) {
        QImage img = renderTreemapImage({120, 60}, layout, grey100(), plain(scale, true, true)).image;
        // The left edge of the bevel lies on x = 10 points; nothing lies left of it.
        const int y = int(30 * scale);
        EXPECT_GT(alpha(img, int(10 * scale), y), 0) << scale;
        EXPECT_EQ(alpha(img, int(8 * scale), y), 0) << scale;
        // The label strip carries text; the folder's interior below it does not.
        bool text = false;
        for (int x = int(14 * scale); x < int(100 * scale); ++x) text |= alpha(img, x, int(16 * scale)) > 0;
        EXPECT_TRUE(text) << scale;
        // A point inside the box below the strip is transparent, so the box gets a bevel and a
        // label but no fill.
        EXPECT_EQ(alpha(img, int(60 * scale), int(35 * scale)), 0);
    }
}

// A root named with its trailing slash, as a shell completes a folder, is labelled as the same
// root without it: "two/ (10 B)", never "two// (10 B)".
TEST(TreemapLabels, ARootWithATrailingSlashIsLabelledWithOne) {
    const auto labelled = [](const char* rootName) {
        testsupport::TreeBuilder t;
        FileNode* root = t.root(rootName);
        t.file(root, "f", 10);
        const RootRef held = t.finish(root);
        TreemapLayout layout;
        layout.folderLabels.push_back({root, {0, 0, 300, 12}, {0, 0, 300, 40}});
        return renderTreemapImage({300, 40}, layout, grey100(), plain(1, true, true)).image;
    };
    // The second pair shows that a differing name does reach the pixels, so the equality in the
    // first pair is not trivial.
    EXPECT_EQ(labelled("/x/two/"), labelled("/x/two"));
    EXPECT_NE(labelled("/x/two"), labelled("/x/tw"));
}

// The bevels are written into the pixels band by band on the shading's threads, whatever the
// threads, as one pass over the finished picture gives them: each side the whole band of pixels
// whose centres lie within half a point of the box's edge, square ends included. At a scale of 1
// that is exactly what one painter stroking every side gives; at other scales the painter's joins
// cut a corner pixel off now and then, and its fixed-point edges move a row by a hair.
TEST(TreemapLabels, BevelsDrawnBandByBandAreThoseOfOnePainterOverThePicture) {
    fixtures::TempDir dir;
    for (int i = 0; i < 300; ++i)
        fixtures::writeFile(dir / ("t/d" + std::to_string(i % 7) + "/e" + std::to_string(i % 3) + "/f" + std::to_string(i)),
                            5000 + (i * 7919) % 90000);
    RootRef root = fixtures::loadTreeFromDisk(dir / "t");
    const RootRef roots[] = {root};
    const TreemapLayout layout = layoutMultiRootTreemap(roots, {0, 0, 701, 433}, TreemapLayoutOptions{}, false, {});
    ASSERT_GT(layout.folderLabels.size(), 5u);
    // bare carries only the leaves and is the base picture. bevelled carries the boxes with nodes
    // cleared, so only the bevels differ from bare.
    TreemapLayout bare, bevelled;  // no folder names: those are texts, drawn by one painter
    bare.leaves = bevelled.leaves = layout.leaves;
    for (TreemapFolderLabel label : layout.folderLabels) {
        label.node = nullptr;
        bevelled.folderLabels.push_back(label);
    }
    const QRgb dark = qRgba(48, 48, 48, 255), light = qRgba(64, 64, 64, 255);
    for (double scale : {1.0, 1.5, 2.0}) {
        TreemapRenderOptions options = plain(scale);
        options.maxThreads = 1;
        const QImage shaded = renderTreemapImage({701, 433}, bare, defaultPaletteRGB(), options).image;
        // Each side as the band of pixel centres it covers, square ends included.
        QImage banded = shaded;
        // half is half a point in pixels; within accepts pixel centres in (scale·from − half,
        // scale·to + half]. For an edge at 10 points, that is (9.5, 10.5] at scale 1, which is
        // pixel 10, and (19, 21] at scale 2, which is pixels 19 and 20.
        const double half = scale / 2;
        const auto within = [&](double centre, double from, double to) {
            return centre > scale * from - half && centre <= scale * to + half;
        };
        for (const TreemapFolderLabel& label : layout.folderLabels) {
            const TreemapRect& b = label.boxRect;
            // The scan window is widened by one pixel before and two after truncation, then
            // clamped to the picture, so no band pixel is missed.
            const int top = std::max(0, int(scale * b.minY() - half) - 1);
            const int bottom = std::min(banded.height(), int(scale * b.maxY() + half) + 2);
            const int left = std::max(0, int(scale * b.minX() - half) - 1);
            const int right = std::min(banded.width(), int(scale * b.maxX() + half) + 2);
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x) {
                    const double cx = x + 0.5, cy = y + 0.5;
                    const bool down = within(cy, b.minY(), b.maxY()), across = within(cx, b.minX(), b.maxX());
                    const bool darkSide = (down && within(cx, b.minX(), b.minX())) || (across && within(cy, b.maxY(), b.maxY()));
                    const bool lightSide = (down && within(cx, b.maxX(), b.maxX())) || (across && within(cy, b.minY(), b.minY()));
                    // Light wins where bands overlap, so the top-left and bottom-right corners
                    // take the light colour.
                    if (lightSide) banded.setPixel(x, y, light);
                    else if (darkSide) banded.setPixel(x, y, dark);
                }
        }
        // At scale 1 the definition must match a painter stroking left and bottom dark, then right
        // and top light with 1-point pens. Stroking the light path second is what makes light win
        // at the shared corners.
        if (scale == 1.0) {
            QImage stroked = shaded;
            {
                QPainter painter(&stroked);
                const QPen darkPen(QColor::fromRgbF(48 / 255.0f, 48 / 255.0f, 48 / 255.0f), 1);
                const QPen lightPen(QColor::fromRgbF(64 / 255.0f, 64 / 255.0f, 64 / 255.0f), 1);
                for (const TreemapFolderLabel& label : layout.folderLabels) {
                    const TreemapRect& b = label.boxRect;
                    QPainterPath lower, upper;
                    lower.moveTo(b.minX(), b.minY());
                    lower.lineTo(b.minX(), b.maxY());
                    lower.lineTo(b.maxX(), b.maxY());
                    painter.strokePath(lower, darkPen);
                    upper.moveTo(b.maxX(), b.maxY());
                    upper.lineTo(b.maxX(), b.minY());
                    upper.lineTo(b.minX(), b.minY());
                    painter.strokePath(upper, lightPen);
                }
            }
            EXPECT_TRUE(banded == stroked) << "the definition is the painter's at a scale of 1";
        }
        // The render must draw the bevels into its own bands and match the reference at every
        // scale, whatever the thread count.
        for (int threads : {1, 0, 64}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", threads " << threads);
            options.maxThreads = threads;
            const TreemapImage drawn = renderTreemapImage({701, 433}, bevelled, defaultPaletteRGB(), options);
            ASSERT_TRUE(drawn.ok());
            EXPECT_TRUE(drawn.image == banded);
        }
    }
}

TEST(TreemapLabels, DrawTextRespectsItsRectangle) {
    QImage img(200, 60, QImage::Format_RGBA8888_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        drawTreemapText(p, "a rather long label that cannot fit on one line of this box", QRectF(10, 10, 60, 12),
                        Qt::white, false);
        // A zero-width rectangle draws nothing.
        drawTreemapText(p, "never drawn", QRectF(100, 10, 0, 12), Qt::white, false);
        drawTreemapText(p, "wrapped words over several lines", QRectF(100, 10, 50, 40), Qt::white, true);
    }
    int inside = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) {
            // Every drawn pixel must fall in the first or the third rectangle, and more than 20
            // must be drawn.
            if (alpha(img, x, y) == 0) continue;
            const bool inFirst = x >= 10 && x < 70 && y >= 10 && y < 22;
            const bool inThird = x >= 100 && x < 150 && y >= 10 && y < 50;
            EXPECT_TRUE(inFirst || inThird) << x << "," << y;
            ++inside;
        }
    EXPECT_GT(inside, 20);
    // Wrapping uses more than one line.
    bool secondLine = false;
    // A drawn pixel at row 25 or 27 inside the third box is taken as a second line of the wrapped
    // text.
    for (int x = 100; x < 150; ++x) secondLine |= alpha(img, x, 25) > 0 || alpha(img, x, 27) > 0;
    EXPECT_TRUE(secondLine);
}

// Where the glyphs of the characters [from, to) of a laid-out line are drawn.
static QRectF drawnAt(const QTextLayout& layout, qsizetype from, qsizetype to) {
    QRectF drawn;
    for (const QGlyphRun& run : layout.lineAt(0).glyphRuns(int(from), int(to - from))) drawn |= run.boundingRect();
    return drawn;
}

// A label names the item first and its size after it, "4.1 KB" as written, whether the name is
// Latin, Arabic or Hebrew and whatever direction the painter lays text out in.
TEST(TreemapLabels, NamesOfEveryScriptComeBeforeTheirSizeInTheirWrittenOrder) {
    const QString size = QStringLiteral("4.1 KB");
    for (const QString& name : {QStringLiteral("مجلد عربي/"), QStringLiteral("קובץ.txt"), QStringLiteral("/tmp/x/"),
                                QStringLiteral("back\\slash.")}) {
        for (const Qt::LayoutDirection direction : {Qt::LayoutDirectionAuto, Qt::LeftToRight, Qt::RightToLeft}) {
            SCOPED_TRACE(name.toStdString() + " " + std::to_string(int(direction)));
            const QString label = treemapLabel(name, size);
            QTextLayout layout(label, QGuiApplication::font());
            QTextOption option;
            option.setTextDirection(direction);
            layout.setTextOption(option);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            // The character before the size is taken as its opening mark, the 3 characters "4.1"
            // as the number, offsets 4–5 "KB" as the unit and offset 6 as the closing mark.
            const qsizetype nameAt = label.indexOf(name), sizeAt = label.indexOf(size);
            ASSERT_GE(nameAt, 0);
            ASSERT_GT(sizeAt, nameAt);
            const QRectF shownName = drawnAt(layout, nameAt, nameAt + name.size());
            const QRectF open = drawnAt(layout, sizeAt - 1, sizeAt), number = drawnAt(layout, sizeAt, sizeAt + 3);
            const QRectF unit = drawnAt(layout, sizeAt + 4, sizeAt + 6), close = drawnAt(layout, sizeAt + 6, sizeAt + 7);
            // The name must end left of the opening mark, with half a unit of tolerance. The size
            // parts must then run left to right in every direction tried.
            EXPECT_LE(shownName.right(), open.left() + 0.5);
            EXPECT_LT(open.center().x(), number.center().x());
            EXPECT_LT(number.center().x(), unit.center().x());
            EXPECT_LT(unit.center().x(), close.center().x());
            // The name reads as it would on its own: a leading "/" or a trailing "." stays where it is written.
            const QChar first = name.front(), last = name.back();
            if (!first.isLetter()) {
                EXPECT_LT(drawnAt(layout, nameAt, nameAt + 1).center().x(), shownName.center().x());
            }
            // A trailing non-letter is checked only for names that are not right-to-left, where it
            // must sit right of the name's centre.
            if (!last.isLetter() && !name.isRightToLeft()) {
                EXPECT_GT(drawnAt(layout, nameAt + name.size() - 1, nameAt + name.size()).center().x(), shownName.center().x());
            }
        }
    }
}

TEST(TreemapPNG, WrittenAndReadBack) {
    fixtures::TempDir dir;
    TreemapLayout layout;
    CushionSurface s;
    s.addRidgeX(0, 64, 0.18);
    s.addRidgeY(0, 48, 0.18);
    layout.leaves.push_back({nullptr, {0, 0, 64, 48}, s, 1});
    // The second leaf ends at x = 97, so column 99 stays transparent in the 100 × 50 picture.
    layout.leaves.push_back({nullptr, {64, 0, 33, 48}, {}, 12});
    TreemapImage out = renderTreemapImage({100, 50}, layout, defaultPaletteRGB(), plain(1));
    ASSERT_TRUE(out.ok());

    const std::string path = (dir / "map.png").string();
    {
        // A non-PNG file already at the path must be replaced by the write.
        std::ofstream old((dir / "map.png").string());
        old << "an earlier file";
    }
    PNGWriteResult written = writeTreemapPNG(out.image, path);
    ASSERT_TRUE(written.ok) << written.errorMessage.toStdString();
    QImageReader reader(QString::fromStdString(path));
    EXPECT_EQ(reader.format(), "png");
    QImage back = reader.read();
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(100, 50));
    // Both sides are converted to ARGB32, so the comparison is of colours rather than of storage
    // formats.
    const QImage expected = out.image.convertToFormat(QImage::Format_ARGB32);
    const QImage actual = back.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(actual.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
    EXPECT_EQ(qAlpha(actual.pixel(99, 10)), 0);

    // A failure is reported, and leaves nothing behind.
    PNGWriteResult failed = writeTreemapPNG(out.image, (dir / "missing/map.png").string());
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.errorMessage.isEmpty());
    // Writing a null image fails, and the PNG written earlier at that path is left readable.
    EXPECT_FALSE(writeTreemapPNG(QImage(), path).ok);
    EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
}

// Texts need a GUI application. It is made here rather than kept for the life of the process, so
// that the font libraries it loads are released before the leak check at exit.
int main(int argc, char** argv) {
    // The offscreen platform is used only when none is set, so the tests run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
