// The namespace folder of backed-up files on a manifest of 1,100,000 files:
// 1,000 folders of 1,000 files with three versions each and one folder of
// 100,000 files. Each listing (a folder, the big folder, the root, a file's
// versions: enumeration and the in-folder name of every item) beside the
// same rows read by plain sqlite3 calls; the big folder sorted by
// CompareIDs; the memory a listing holds. Goals: each listing within 1.5
// times its plain query, memory in proportion to the folder listed.
#include "bench/bench_machine.h"
#include "bench/bench_manifest.h"
#include "bench/bench_timing.h"
#include "shell/core/namespace_folder.h"
#include "shell/core/shell_class_ids.h"
#include "shell/core/shell_module_references.h"
#include "stores/manifest/manifest.h"
#include "tests/support/test_root.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// The extension's module reference, pipe and host, which the folder asks for.
void AddShellModuleReference() {}
void ReleaseShellModuleReference() {}
BroadcastQueue* GetShellPipeQueue()
{
    return nullptr;
}
std::wstring HostProgramName = L"explorer.exe";

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 1000;
constexpr int kVersions = 3;
constexpr int kBigFolderFiles = 100000;
constexpr int kRuns = 5;

std::string FolderName(int folder)
{
    char name[64];
    std::snprintf(name, sizeof name, "C:\\data\\folder%04d", folder);
    return name;
}

// A thousand folders of a thousand files, then one folder of the rest.
std::string ManifestName(int index)
{
    char name[96];
    if (index < kFolders * kFilesPerFolder)
        std::snprintf(name, sizeof name, "%s\\report-%d.docx", FolderName(index / kFilesPerFolder).c_str(),
                      index % kFilesPerFolder);
    else
        std::snprintf(name, sizeof name, "D:\\big\\photo-%d.jpg", index - kFolders * kFilesPerFolder);
    return name;
}

// The floor: the rows of a query with its text bound, read into memory.
std::size_t ReadRows(const std::string& path, const char* sql, const std::vector<std::string>& texts)
{
    sqlite3* database = nullptr;
    CheckSqlite(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr), database);
    sqlite3_stmt* statement = nullptr;
    CheckSqlite(sqlite3_prepare_v2(database, sql, -1, &statement, nullptr), database);
    for (std::size_t index = 0; index < texts.size(); ++index)
        sqlite3_bind_text(statement, int(index + 1), texts[index].data(), int(texts[index].size()), SQLITE_STATIC);
    struct Row {
        std::string name;
        sqlite3_int64 values[5];
    };
    std::vector<Row> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        Row row{reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), {}};
        for (int column = 1; column < sqlite3_column_count(statement) && column <= 5; ++column)
            row.values[column - 1] = sqlite3_column_int64(statement, column);
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    sqlite3_close(database);
    return rows.size();
}

// The files directly in ?1 (a folder with its backslash) with their newest
// real version, as the latest listing shows them.
const char kFolderRows[] =
    "SELECT SUBSTR(filename, LENGTH(?1) + 1), backuptime, ctime, mtime, filesize, attribs FROM files, patches "
    "WHERE filename >= ?1 AND filename < ?1 || X'FFFF' AND files.rowid = file_id "
    "AND instr(SUBSTR(filename, LENGTH(?1) + 1), '\\') = 0 AND backuptime = "
    "(SELECT MAX(p2.backuptime) FROM patches AS p2 WHERE p2.file_id = files.rowid AND p2.filesize != -1)";
const char kRootRows[] = "SELECT DISTINCT SUBSTR(filename, 1, 2) FROM files";
const char kVersionRows[] = "SELECT filename, backuptime, ctime, mtime, filesize FROM files, patches "
                            "WHERE filename = ?1 AND files.rowid = file_id ORDER BY backuptime DESC";

std::wstring InFolderName(IShellFolder* folder, LPCITEMIDLIST item)
{
    STRRET name;
    wchar_t* text = nullptr;
    if (FAILED(folder->GetDisplayNameOf(item, SHGDN_INFOLDER, &name)) || FAILED(StrRetToStrW(&name, item, &text)))
        return {};
    std::wstring result = text;
    CoTaskMemFree(text);
    return result;
}

// A folder named by its parsing name below the root, listed: every item and
// its in-folder name. The items are kept when wanted.
std::size_t List(CNamespaceFolder* root, const std::wstring& name, std::vector<LPITEMIDLIST>* kept = nullptr,
                 IShellFolder** listed = nullptr)
{
    IShellFolder* folder = root;
    root->AddRef();
    if (!name.empty()) {
        PIDLIST_ABSOLUTE list = nullptr;
        root->ParseDisplayName(nullptr, nullptr, name.c_str(), nullptr, &list, nullptr);
        folder->Release();
        folder = nullptr;
        root->BindToObject(list, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder));
        ILFree(list);
    }
    IEnumIDList* items = nullptr;
    folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &items);
    std::size_t count = 0;
    PITEMID_CHILD batch[64];
    ULONG fetched = 0;
    while (items->Next(64, batch, &fetched) == S_OK) {
        for (ULONG index = 0; index < fetched; ++index) {
            count += !InFolderName(folder, batch[index]).empty();
            if (kept)
                kept->push_back(batch[index]);
            else
                ILFree(batch[index]);
        }
    }
    items->Release();
    if (listed)
        *listed = folder;
    else
        folder->Release();
    return count;
}

void Report(const char* what, const BestTimes& listing, const BestTimes& floor, std::size_t rows)
{
    std::printf("%-16s %8zu rows  %.6f s (cpu %.6f s), sqlite3 %.6f s, ratio %.2f\n", what, rows, listing.wall,
                listing.processor, floor.wall, listing.wall / floor.wall);
}

} // namespace

int main()
{
    TestRoot root;
    MakeBenchMachine(root);
    LoadShellClassIds();
    const std::string path = root.Posix("var/lib/vantor/manifest.dat");
    OpenManifest(wxString(), false).reset(); // creates the tables
    FillManifest(path, kFolders * kFilesPerFolder + kBigFolderFiles, ManifestName, [](int index) {
        return index < kFolders * kFilesPerFolder ? kVersions : 1;
    });
    ManifestPtr manifest = OpenManifest(wxString(), true);
    CNamespaceFolder* namespaceRoot = CNamespaceFolder::CreateRoot(manifest.get());

    struct Case {
        const char* what;
        std::wstring name;
        const char* floorSql;
        std::string floorText;
    };
    const std::string middle = FolderName(kFolders / 2);
    const Case cases[] = {
        {"folder", wxString(middle).ToStdWstring(), kFolderRows, middle + "\\"},
        {"big folder", L"D:\\big", kFolderRows, "D:\\big\\"},
        {"root", L"", kRootRows, ""},
        {"file versions", wxString(middle + "\\report-7.docx").ToStdWstring(), kVersionRows,
         middle + "\\report-7.docx"},
    };
    // The manifest's own query under the big folder's listing.
    {
        BestTimes query;
        for (int run = 0; run < kRuns; ++run) {
            std::vector<ManifestFileEntry> files;
            query.Measure([&] { manifest->GetFileChildren("D:\\big", files, -1); });
        }
        std::printf("GetFileChildren of the big folder alone %.4f s\n", query.wall);
    }
    for (const Case& c : cases) {
        BestTimes listing;
        BestTimes floor;
        std::size_t rows = 0;
        for (int run = 0; run < kRuns; ++run) {
            // A new root each run: a folder keeps what it listed.
            CNamespaceFolder* fresh = CNamespaceFolder::CreateRoot(manifest.get());
            listing.Measure([&] { rows = List(fresh, c.name); });
            fresh->Release();
            floor.Measure([&] {
                ReadRows(path, c.floorSql, c.floorText.empty() ? std::vector<std::string>{}
                                                               : std::vector<std::string>{c.floorText});
            });
        }
        Report(c.what, listing, floor, rows);
    }

    // The memory a listing holds (the folder's lists and the items kept),
    // in the allocator's count: freed pages that the process keeps would
    // hide it from the resident size. A folder of 1,000 files and one of
    // 100,000.
    for (const auto& [what, name] : {std::pair{"folder", wxString(middle).ToStdWstring()},
                                     std::pair{"big folder", std::wstring(L"D:\\big")}}) {
        const std::size_t before = mallinfo2().uordblks;
        std::vector<LPITEMIDLIST> items;
        IShellFolder* folder = nullptr;
        List(namespaceRoot, name, &items, &folder);
        std::printf("%-16s held %.2f MiB for %zu items\n", what, double(mallinfo2().uordblks - before) / 1048576.0,
                    items.size());
        if (what == std::string("big folder")) {
            BestTimes sorting;
            for (int run = 0; run < kRuns; ++run) {
                std::vector<LPITEMIDLIST> order = items;
                std::reverse(order.begin(), order.end());
                sorting.Measure([&] {
                    std::sort(order.begin(), order.end(), [&](LPITEMIDLIST a, LPITEMIDLIST b) {
                        return std::int16_t(folder->CompareIDs(0, a, b) & 0xFFFF) < 0;
                    });
                });
            }
            std::printf("sort big folder  %.4f s (cpu %.4f s) by name\n", sorting.wall, sorting.processor);
        }
        for (LPITEMIDLIST item : items)
            ILFree(item);
        folder->Release();
    }
    namespaceRoot->Release();
    return 0;
}
