/*
 * Walks a tree level by level, in batches that pass through three steps: keep filters entries on
 * the calling thread, the crew visits the kept ones side by side, and the calling thread takes the
 * findings. Each visit fills the slot of its own index, so the order taken is that of the level,
 * whichever thread ends first.
 */
#include "stores/scan/level_walk.h"

#include "runtime/threads/stop_utils.h"
#include "runtime/threads/work_crew.h"
#include "stores/config/stat_machine.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>

namespace {

constexpr std::size_t kWalkHelpers = 3;
// The paths of a level visited at once: what they found is held until
// taken, and a level of a large tree holds thousands of folders.
constexpr std::size_t kPathsAtOnce = 64;

} // namespace

bool WalkByLevels(std::vector<WalkEntry> seeds, StatMachine& attributes,
                  const std::function<bool(const WalkEntry&)>& keep, const PathVisitor& visit,
                  const std::function<void(wxString&)>& take)
{
    std::vector<std::unique_ptr<StatMachine>> helperMachines;
    for (std::size_t helper = 0; helper < kWalkHelpers; ++helper) {
        std::unique_ptr<StatMachine> machine = attributes.ForAnotherThread();
        // One missing machine gives up the helpers already made too, and the walk runs on the
        // calling thread alone.
        if (!machine) {
            helperMachines.clear();
            break;
        }
        helperMachines.push_back(std::move(machine));
    }
    WorkCrew crew(helperMachines.size());
    // Alone, the walk takes each path's findings as it visits it.
    const std::size_t pathsAtOnce = helperMachines.empty() ? 1 : kPathsAtOnce;
    // Only the calling thread sees its stop request.
    std::atomic<bool> stopped = false;
    std::vector<WalkEntry> level = std::move(seeds);
    std::vector<WalkEntry> nextLevel;
    std::vector<WalkEntry> paths;
    while (!level.empty()) {
        for (std::size_t start = 0; start < level.size();) {
            paths.clear();
            // Rejected entries advance start without filling the batch: 150 kept paths go in
            // batches of 64, 64 and 22.
            for (; start < level.size() && paths.size() < pathsAtOnce; ++start) {
                if (keep(level[start]))
                    paths.push_back(std::move(level[start]));
            }
            std::vector<PathFindings> findings(paths.size());
            crew.Run(paths.size(), [&](std::size_t index, std::size_t worker) {
                if (stopped)
                    return;
                visit(paths[index], worker == 0 ? attributes : *helperMachines[worker - 1], findings[index]);
                if (worker == 0 && IsStopRequested())
                    stopped = true;
            });
            // Also catches a stop asked for after the calling thread's last visit. This batch's
            // findings are dropped, while files taken earlier stay taken.
            if (stopped || IsStopRequested())
                return false;
            for (PathFindings& found : findings) {
                std::move(found.next.begin(), found.next.end(), std::back_inserter(nextLevel));
                for (wxString& file : found.files)
                    take(file);
                // Frees these findings now instead of at the end of the batch.
                found = PathFindings();
            }
        }
        level.swap(nextLevel);
        nextLevel.clear();
    }
    return true;
}
