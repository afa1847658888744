// A test machine for the system-state restore: the shadow-copy test
// machine with the service's temporary folder (below C:\tmp), a staging
// folder the service made, and helpers that install writers and stage
// what a backup would have restored: compressed documents, the backup's
// configuration and component files below their backup paths.
#pragma once

#include "platform/drives/drive_map.h"
#include "runtime/temp/temp.h"
#include "stores/database/database_file.h"
#include "stores/state/state_database.h"
#include "tests/support/staged_configuration.h"
#include "tests/vss/vss_fixture.h"
#include "vss/restore/restore_copy.h"
#include "vss/restore/staging_folders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <vector>

class RestoreTest : public VssTest {
protected:
    void SetUp() override
    {
        VssTest::SetUp();
        if (const char* temp = std::getenv("TEMP"))
            savedTemp = temp;
        setenv("TEMP", "C:\\tmp", 1);
        MakeFolder("tmp");
        ASSERT_TRUE(InitTempDirectory());
        ASSERT_TRUE(PrepareStateDb());
        ASSERT_TRUE(CreateStagingDirectory(12345, staging));
    }

    void TearDown() override
    {
        SetRestoreReadFunction({});
        if (savedTemp)
            setenv("TEMP", savedTemp->c_str(), 1);
        else
            unsetenv("TEMP");
        VssTest::TearDown();
    }

    void MakeFolder(const std::string& below, mode_t mode = 0755) const
    {
        std::filesystem::create_directories(root.Posix(below));
        ASSERT_EQ(chmod(root.Posix(below).c_str(), mode), 0);
    }

    // POSIX path of an entry of the staging folder.
    std::string Staged(const std::string& below) const
    {
        std::string folder;
        EXPECT_TRUE(ToPosixPath(staging.ToStdWstring(), folder));
        std::string path = folder + "/";
        for (char c : below)
            path += c == '\\' ? '/' : c;
        return path;
    }

    void StageFile(const std::string& below, const std::string& contents) const
    {
        const std::filesystem::path path = Staged(below);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
    }

    // As a backup sends its documents: zlib-compressed, gzip framing
    // when asked.
    void StageCompressed(const std::string& below, const std::string& text, bool gzip = false) const
    {
        StageFile(below, Deflated(text, gzip));
    }

    // The writer as installed here and as the backup saved it, which
    // names the instance that was running then.
    void InstallAndStageWriter(const std::string& id, const std::string& document)
    {
        InstallWriter(id, document);
        const std::string opening = "<writer-metadata ";
        ASSERT_EQ(document.rfind(opening, 0), 0u);
        StageCompressed("VSS/" + id + "/WriterMetadata.xml",
                        opening + "instance=\"00000000-0000-0000-0000-0000000000cc\" " +
                            document.substr(opening.size()));
    }

    // The backup-components document naming the components as backed up:
    // writer id and component name.
    void StageBackupComponents(const std::vector<std::pair<std::string, std::string>>& components) const
    {
        std::string document = "<backup-components snapshot-set=\"{00000000-0000-0000-0000-0000000000aa}\" "
                               "backup-type=\"1\" select-components=\"1\">";
        for (const auto& [writer, name] : components)
            document += "<component writer=\"" + writer + "\" instance=\"00000000-0000-0000-0000-0000000000bb\" "
                        "type=\"2\" logical-path=\"\" name=\"" + name + "\" backup-succeeded=\"1\"/>";
        StageCompressed("VSS/BackupComponents.xml", document + "</backup-components>");
    }

    // conf.dat with the sets' folder items, and a simple.map.
    void StageConfiguration(const std::map<std::int64_t, std::vector<wxString>>& sets) const
    {
        WriteStagedConfiguration(staging, sets);
        StageFile("simple.map", "CATEGORIES\r\n\r\nFILES\r\n\r\n");
    }

    // A writer as installed: one component with the descriptors.
    static VssWriterInfo MakeWriter(const wxString& name, VSS_RESTOREMETHOD_ENUM method, const wxString& component,
                                    std::vector<VssFileSpec> files)
    {
        VssWriterInfo writer;
        writer.writerName = name;
        writer.restoreMethod = method;
        writer.components.emplace_back();
        writer.components[0].componentName = component;
        writer.components[0].files = std::move(files);
        return writer;
    }

    // The entry for a writer component in a set's items.
    static wxString VssItem(const std::string& writer, const std::string& component)
    {
        return wxString("VSS\\") + writer + "\\" + component;
    }

    wxString staging;
    std::optional<std::string> savedTemp;
};
