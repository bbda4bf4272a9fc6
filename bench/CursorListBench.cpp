// Access by index in the cursor list. Walking the list by increasing index
// must cost about the same per element whatever the list's length (each
// lookup starts from the cursor); jumps are served from the nearest end or
// the cursor, so they cost at most about half the list.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "pictures/UTemplateListNew.h"
#include "pictures/ppClassPS_PathList.h"

namespace {

void FillList(UTemplateListNew<int32_t>& list, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        list.AddAfterLastItem(i);
}

void BM_SequentialByIndex(benchmark::State& state)
{
    UTemplateListNew<int32_t> list;
    auto n = static_cast<int32_t>(state.range(0));
    FillList(list, n);
    for (auto _ : state)
        for (int32_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(list.GetElement(i));
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SequentialByIndex)->Arg(100)->Arg(10000);

void BM_BackwardsByIndex(benchmark::State& state)
{
    UTemplateListNew<int32_t> list;
    auto n = static_cast<int32_t>(state.range(0));
    FillList(list, n);
    for (auto _ : state)
        for (int32_t i = n - 1; i >= 0; --i)
            benchmark::DoNotOptimize(list.GetElement(i));
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BackwardsByIndex)->Arg(100)->Arg(10000);

// A new undo level after every level has been undone: the whole redo tail
// goes, which must cost in proportion to its length.
void BM_AddLevelAfterUndoingAll(benchmark::State& state)
{
    auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<ppClassPS_PathList>();
        for (int32_t i = 0; i < n; ++i)
            list->AddLevel(new IMG_PathListCreation);
        list->GoToLevel(-1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(list->AddLevel(new IMG_PathListCreation));
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AddLevelAfterUndoingAll)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// Destroying a list whose cursor is on its last element.
void BM_DestroyWithCursorAtTheEnd(benchmark::State& state)
{
    auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto* list = new UTemplateListNew<int32_t>;
        FillList(*list, n);
        list->GetLast();
        state.ResumeTiming();
        delete list;
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DestroyWithCursorAtTheEnd)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
