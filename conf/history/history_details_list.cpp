/*
 * Shows one run's files in a virtual list that keeps a single page of rows in memory. The list
 * asks for cell texts and announces the rows it will need; both paths end in ReadRows, which
 * queries the run in the order of the sort keys, and FormatHistoryDetail turns a row into text. A
 * change of run or of sort order has to drop the page, since its rows are found only by their
 * distance from pageFirst.
 */
#include "conf/history/history_details_list.h"

#include "client/text/size_formatting.h"
#include "conf/history/column_width.h"
#include "platform/drives/display_path.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"

#include <algorithm>

namespace {

// Rows read with one query when a row outside the page is asked for alone.
constexpr long PageRows = 64;

struct ColumnSpec {
    unsigned header;
    int width;
    HistoryDetailColumn sortColumn;
};

// The position in this table is the list's column number, which the cases of FormatHistoryDetail
// rely on too, so a reordering has to change both.
constexpr ColumnSpec Columns[HistoryDetailsList::ColumnCount] = {
    {TextId::DetailName, 150, HistoryDetailColumn::FileName},
    {TextId::DetailFolder, 150, HistoryDetailColumn::Path},
    {TextId::DetailSize, 80, HistoryDetailColumn::PatchSize},
    {TextId::Preparation, 80, HistoryDetailColumn::PrepareTime},
    {TextId::Upload, 80, HistoryDetailColumn::SendTime},
    {TextId::Rate, 80, HistoryDetailColumn::Rate},
    {TextId::Notes, 200, HistoryDetailColumn::Flags},
};

constexpr int Prepared = 0x1;
constexpr int Uploaded = 0x2;

wxString FormatMilliseconds(std::int64_t milliseconds)
{
    return wxTimeSpan::Milliseconds(milliseconds).Format(LoadBrandingText(TextId::HoursMinutesSeconds));
}

wxString FormatFlags(int flags)
{
    std::vector<wxString> texts;
    const auto add = [&](int flag, unsigned text) {
        if (flags & flag)
            texts.push_back(LoadBrandingText(text));
    };
    // The notes appear in the order of these calls, not in that of the bits.
    add(0x40, TextId::SentWholeNextTime);
    add(0x100, TextId::SkippedInUse);
    // A file sent whole because its patch grew too large says only that.
    if (!(flags & 0x800))
        add(0x10, TextId::ReadFromSnapshot);
    add(0x800, TextId::ReadFromItsWritersSnapshot);
    if (flags & 0x20)
        texts.push_back(FormatBrandingText(TextId::NotAskedForByServers, {LoadBrandingText(TextId::ProductName)}));
    add(0x200, TextId::CouldNotBeOpened);
    add(0x1000, TextId::EncryptedFile);
    add(0x80, TextId::UploadFailed);
    add(0x400, TextId::AlreadyStored);
    add(0x2000, TextId::NetworkShareUnavailable);
    // 0x8000 only chooses the wording: without 0x4000 it adds no note.
    add(0x4000, flags & 0x8000 ? TextId::SystemStateIts : TextId::SystemStateDetail);
    wxString joined;
    for (const wxString& text : texts) {
        if (!joined.empty())
            joined += LoadBrandingText(TextId::Semicolon);
        joined += text;
    }
    return joined;
}

} // namespace

wxString FormatHistoryDetail(const HistoryDetailRow& detail, int column)
{
    // For C:\a\b.txt the name column gets b.txt and the folder column is made from C:\a. Without a
    // backslash the whole text is the name and the folder stays empty.
    const size_t slash = detail.filename.find_last_of(L'\\');
    switch (column) {
    case 0:
        return slash == wxString::npos ? detail.filename : detail.filename.substr(slash + 1);
    case 1:
        // Shown in the Linux form: the user's own name of the folder.
        return slash == wxString::npos ? wxString() : wxString(ToDisplayPath(detail.filename.substr(0, slash).ToStdWstring()));
    case 2:
        return FormatByteSize(detail.patchSize, false);
    case 3:
        // Blank unless the step took place, so that an unset time is not shown as a measured zero.
        return detail.flags & Prepared ? FormatMilliseconds(detail.prepareTime) : wxString();
    case 4:
        return detail.flags & Uploaded ? FormatMilliseconds(detail.sendTime) : wxString();
    case 5: {
        // A send time of 0 would be a division by zero below.
        if (!(detail.flags & Uploaded) || detail.sendTime == 0)
            return wxString();
        // Bits on the wire: the padded patch as twelve shares for every nine.
        const std::int64_t wireBytes = (detail.patchSize - detail.patchSize % 8 + 16) / 9 * 96;
        // A patch of 1000 bytes is padded to 1016, which makes 112 whole nines and 112 * 96 =
        // 10752. Sent in 500 ms that is 21 per millisecond in whole numbers, so 21000 is
        // formatted.
        return FormatTransferRate(wireBytes / detail.sendTime * 1000);
    }
    case 6:
        return FormatFlags(detail.flags);
    default:
        return wxString();
    }
}

HistoryDetailsList::HistoryDetailsList(wxWindow* parent, wxWindowID id)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, HistoryListStyle)
{
    for (int column = 0; column < ColumnCount; ++column)
        InsertColumn(column, LoadBrandingText(Columns[column].header), wxLIST_FORMAT_LEFT,
                     ScaledColumnWidth(*this, Columns[column].width));
    SetMinSize(LeastListSize(*this));
    Bind(wxEVT_LIST_COL_CLICK, &HistoryDetailsList::OnColumnClick, this);
    Bind(wxEVT_LIST_CACHE_HINT, &HistoryDetailsList::OnCacheHint, this);
}

void HistoryDetailsList::ShowRun(HistoryEntry* newRun)
{
    if (newRun == run)
        return;
    // One connection at a time, whichever runs the user looks through.
    if (run)
        run->CloseDetails();
    run = newRun;
    // Kept beside the pointer because Rebind looks for the run by this id among newly loaded
    // entries, where the object is a different one.
    backupId = run ? run->GetBackupId() : -1;
    DropPage();
    SetItemCount(run ? run->GetDetailCount() : 0);
    RedrawAll();
}

void HistoryDetailsList::Rebind(HistoryEntries& entries)
{
    HistoryEntry* same = nullptr;
    for (const std::unique_ptr<HistoryEntry>& entry : entries) {
        // Without a run the id is -1, which must not match an entry.
        if (backupId >= 0 && entry->GetBackupId() == backupId) {
            same = entry.get();
            break;
        }
    }
    // This closes the previous run's details through the old pointer, which is why the old entries
    // must still exist. The sort keys are left as they are.
    ShowRun(same);
}

wxString HistoryDetailsList::OnGetItemText(long row, long column) const
{
    if (!run || row < 0)
        return wxString();
    // Reads the block of 64 that holds the row: row 130 gives 130 / 64 * 64 = 128, so rows 128 to
    // 191.
    if (row < pageFirst || row >= pageFirst + long(page.size()))
        ReadRows(row / PageRows * PageRows, row / PageRows * PageRows + PageRows - 1);
    // Tested again because the read may have failed or brought fewer rows than asked for.
    if (row < pageFirst || row >= pageFirst + long(page.size()))
        return wxString();
    return FormatHistoryDetail(page[size_t(row - pageFirst)], int(column));
}

void HistoryDetailsList::ReadRows(long first, long last) const
{
    if (!run || first < 0 || last < first)
        return;
    // Only a range wholly inside the page is spared a query. With rows 128 to 191 held, 130 to 160
    // returns here, while 150 to 200 is read anew and replaces the page.
    if (first >= pageFirst && last < pageFirst + long(page.size()))
        return;
    // The query writes straight into the page, so pageFirst moves only on success; after a failure
    // the page is dropped rather than left paired with the wrong first row.
    if (run->GetDetailRows(sortKeys, int(first), int(last - first + 1), page))
        pageFirst = first;
    else
        DropPage();
}

void HistoryDetailsList::DropPage() const
{
    pageFirst = -1;
    page.clear();
}

void HistoryDetailsList::OnCacheHint(wxListEvent& event)
{
    ReadRows(event.GetCacheFrom(), event.GetCacheTo());
}

void HistoryDetailsList::OnColumnClick(wxListEvent& event)
{
    const int column = event.GetColumn();
    if (column >= 0 && column < ColumnCount) {
        const HistoryDetailColumn key = Columns[column].sortColumn;
        bool ascending = true;
        const auto clicked =
            std::find_if(sortKeys.begin(), sortKeys.end(), [key](const HistoryDetailSortKey& sortKey) {
                return sortKey.column == key;
            });
        if (clicked != sortKeys.end()) {
            ascending = !clicked->ascending;
            // Removed before it is put in front, so that a column occurs once among the keys. With
            // Path then PatchSize, both ascending, a click on the size gives PatchSize descending,
            // then Path ascending.
            sortKeys.erase(clicked);
        }
        sortKeys.insert(sortKeys.begin(), HistoryDetailSortKey{key, ascending});
        DropPage();
    }
    RedrawAll();
}

void HistoryDetailsList::RedrawAll()
{
    // An empty list has no last item to name, so the whole window is repainted instead.
    if (GetItemCount() > 0)
        RefreshItems(0, GetItemCount() - 1);
    else
        Refresh();
}
