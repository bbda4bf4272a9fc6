// The box collectors over a document of picture boxes that all hold a job
// record; items per second gives the cost per box.
#include "jobs/BoxCollectors.h"
#include "jobs/CV_DataAccessor.h"
#include "jobs/CV_PageItem.h"
#include "jobs/XTHost.h"
#include "platform/host/StandInHost.h"

#include <benchmark/benchmark.h>

namespace {

XTDocID BuildDocument(int boxes)
{
    cxhost::StandInHost& host = cxhost::StandInHost::Get();
    host.Reset();
    XTSetHostServices(host.Services());
    XTDocID doc = host.NewDocument();
    // Boxes take these in turn, so 1000 boxes hold 250 of each status.
    const int16_t statuses[] = {kJobReady, kJobProcessing, kJobDone, kJobReadyWarning};
    CV_DataAccessor accessor;
    int16_t spread = 0;
    for (int i = 0; i < boxes; ++i) {
        // A new spread every 100 boxes, 10 for 1000. It also fires at i = 0, so the first box has
        // a spread to go on.
        if (i % 100 == 0)
            spread = host.AddSpread(doc);
        XTItemID id = host.AddItem(doc, spread, cxhost::kPictureBox);
        CV_ProcData record;
        record.SetStatus(statuses[i % 4]);
        record.SetOutputFullPath(UString("output-name.tif"));
        record.SetHiResFullPath(UString("/Volumes/Server/pictures/high-resolution.tif"));
        record.SetTrackingNumber(UString("client/0000123"));
        // One accessor serves all boxes, so it must be pointed at the new box before the record is
        // written.
        accessor.SetItemRef(id);
        accessor.WriteData(record);
    }
    return doc;
}

void Collect(benchmark::State& state, BoxCallback collector)
{
    int boxes = int(state.range(0));
    // Built before the timed loop, so its cost stays out of the result. The library may call this
    // function several times while it settles the iteration count, and each call builds the
    // document again.
    CV_Document doc(CV_DocumentRef(BuildDocument(boxes)));
    for (auto _ : state) {
        // A new list for each pass keeps results from piling up; making and destroying it is part
        // of the time.
        CV_PageItemRefList list;
        doc.IterateBoxes(collector, &list);
        benchmark::DoNotOptimize(list.GetNumberOfItems());
    }
    // Counts the boxes in the document, not those collected, so the rates of the three collectors
    // can be compared.
    state.SetItemsProcessed(int64_t(state.iterations()) * boxes);
}

void BM_ListBoxImages(benchmark::State& s)
{
    Collect(s, ListBoxImages);
}
void BM_ReadyToSend(benchmark::State& s)
{
    Collect(s, ListBoxImagesReadyToSend);
}
void BM_ReadyToUpdate(benchmark::State& s)
{
    Collect(s, ListBoxImagesReadyToUpdate);
}

}  // namespace

BENCHMARK(BM_ListBoxImages)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ReadyToSend)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ReadyToUpdate)->Arg(1000)->Arg(10000);
