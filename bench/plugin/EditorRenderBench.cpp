#include "editor/Face.h"
#include "editor/QuorvaneEditor.h"
#include "plugin/QuorvaneProcessor.h"

#include <benchmark/benchmark.h>

// Rendering the whole face into an image, at the design size (scale 1) and at
// the artwork's native resolution (scale 2), with every caption and help text in.
static void renderFace (benchmark::State& state)
{
    const float scale = (float) state.range (0);
    QuorvaneProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    QuorvaneEditor editor (processor);
    editor.setSize (1200, 860);
    // The information panel explains a control, as it does while the pointer rests on one.
    editor.getFace().restPointerForHelpAt ({ 600, 578 });

    for (auto _ : state)
    {
        auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
        benchmark::DoNotOptimize (image.getPixelData());
    }
    state.SetLabel ("scale " + std::to_string ((int) scale));
}

BENCHMARK (renderFace)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
