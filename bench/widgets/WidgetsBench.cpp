// What the wizard's look costs: reading and drawing the background picture
// (drawn from its rows on every paint), and painting a button and a label.

#include "resources/Resources.h"
#include "widgets/CButtonST.h"
#include "widgets/CDIBitmap.h"
#include "widgets/CLabel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QPainter>

using namespace solvane::widgets;

namespace {

// Copies the resource bytes into an array of its own, which the caller can put behind a QBuffer.
QByteArray BackgroundFile()
{
    const auto bytes = solvane::res::Find(solvane::res::ResourceType::Bitmap, 149);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

void BM_ReadBackgroundFile(benchmark::State& state)
{
    QByteArray file = BackgroundFile();
    for (auto _ : state) {
        // A new buffer starts at position 0, so each pass reads from the beginning. It refers to
        // file rather than copying it, so file must outlive it.
        QBuffer buffer(&file);
        buffer.open(QIODevice::ReadOnly);
        CDIBitmap dib;
        benchmark::DoNotOptimize(dib.Read(buffer));
    }
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_ReadBackgroundFile);

void BM_LoadBackgroundResource(benchmark::State& state)
{
    for (auto _ : state) {
        CDIBitmap dib;
        benchmark::DoNotOptimize(dib.LoadFromResource(149));
    }
}
BENCHMARK(BM_LoadBackgroundResource);

// One background erase of a client area of tiles x tiles pictures.
void BM_TileBackground(benchmark::State& state)
{
    CDIBitmap dib;
    dib.LoadFromResource(149);
    const int tiles = static_cast<int>(state.range(0));
    // The loops below step by 609 and 536, so the canvas holds whole tiles: an argument of 2 gives
    // 1218 x 1072 and four draws per pass.
    QImage canvas(609 * tiles, 536 * tiles, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&canvas);
        for (int y = 0; y < canvas.height(); y += 536)
            for (int x = 0; x < canvas.width(); x += 609)
                dib.Draw(painter, x, y);
    }
    // Items are pictures drawn, which makes the rates for the two arguments comparable.
    state.SetItemsProcessed(state.iterations() * tiles * tiles);
}
BENCHMARK(BM_TileBackground)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_StretchBackground(benchmark::State& state)
{
    CDIBitmap dib;
    dib.LoadFromResource(149);
    // Both sides are about 1.31 times those of the 609 x 536 tile, so the picture has to be
    // scaled, not just copied.
    QImage canvas(800, 700, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&canvas);
        dib.StretchDraw(painter, 0, 0, canvas.width(), canvas.height());
    }
}
BENCHMARK(BM_StretchBackground)->Unit(benchmark::kMicrosecond);

void BM_PaintNextButton(benchmark::State& state)
{
    // Set up once outside the loop, so the timing covers painting alone. render draws into the
    // image without the button being shown.
    CButtonST button(QStringLiteral("&Next"));
    button.resize(75, 26);
    button.SetImages(145, 137);
    button.SetTransparentMode();
    button.SetBorderVisible(false);
    button.SetImageAlignment(CButtonST::ImageRight);
    button.SetDisabledImage(140);
    QImage canvas(75, 26, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        button.render(&canvas);
}
BENCHMARK(BM_PaintNextButton)->Unit(benchmark::kMicrosecond);

void BM_PaintGradientLabel(benchmark::State& state)
{
    CLabel label;
    label.resize(250, 40);
    label.SetBackground(QColor(10, 40, 80), QColor(200, 220, 255), true).SetLabelText(QStringLiteral("Overall progress"));
    QImage canvas(250, 40, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        label.render(&canvas);
}
BENCHMARK(BM_PaintGradientLabel)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is built, because the platform plugin is picked then;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets need a live QApplication, hence this main instead of BENCHMARK_MAIN. Qt takes its
    // own options out of argv first and leaves the rest to the benchmark library.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
