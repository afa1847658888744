/*
 * Copies a writer's metadata document into the session's writer model. ReadWriter builds one
 * writer from the top down: identity first, then excludes, components with their file lists, and
 * restore settings. It appends the writer to writers only when the reading as a whole succeeds;
 * single entries that can't be read are left out instead. lastResult keeps the latest result
 * stored on the way, so it can hold a failure although the writer was accepted.
 */
#include "vss/session/vss_backup.h"

#include "runtime/log/log.h"

void ReadFileSpec(const VssWMFiledesc& source, VssFileSpec& fileSpec)
{
    // One buffer serves the three texts. Each is taken only after its own call succeeded, so a
    // failed call can't copy the previous field's text; a failure or an empty text leaves the
    // field as it was.
    wxString text;
    if (!FAILED(source.GetFilespec(text)) && !text.empty())
        fileSpec.fileSpec = text;
    if (!FAILED(source.GetPath(text)) && !text.empty())
        fileSpec.path = text;
    if (!FAILED(source.GetAlternateLocation(text)) && !text.empty())
        fileSpec.alternateLocation = text;
    bool recursive = false;
    if (!FAILED(source.GetRecursive(recursive)))
        fileSpec.recursive = recursive;
}

bool VssBackup::ReadWriter(const VssExamineWriterMetadata& metadata)
{
    VssWriterInfo writer;
    if (!ReadWriterInfo(metadata, writer))
        return false;
    writers.push_back(std::move(writer));
    return true;
}

bool VssBackup::ReadWriterInfo(const VssExamineWriterMetadata& metadata, VssWriterInfo& writer)
{
    writer.writerState = VSS_WS_UNKNOWN;
    writer.writerFailure = 1;
    lastResult = metadata.GetIdentity(writer.writerInstanceId, writer.writerClassId, writer.writerName,
                                      writer.usageType, writer.sourceType);
    if (FAILED(lastResult)) {
        LogWarning("Can't identify VSS writer: %08x", lastResult);
        return false;
    }
    return ReadWriterDetails(metadata, writer);
}

bool VssBackup::ReadWriterDetails(const VssExamineWriterMetadata& metadata, VssWriterInfo& writer)
{
    unsigned includes = 0;
    unsigned excludes = 0;
    unsigned components = 0;
    lastResult = metadata.GetFileCounts(includes, excludes, components);
    if (FAILED(lastResult)) {
        LogWarning("Failed to get file counts for VSS writer: %08x", lastResult);
        return false;
    }
    for (unsigned index = 0; index < excludes; ++index) {
        std::unique_ptr<VssWMFiledesc> file;
        lastResult = metadata.GetExcludeFile(index, file);
        if (FAILED(lastResult)) {
            LogWarning("Failed to retrieve VSS exclude file: %08x", lastResult);
            continue;
        }
        // The entry is created only once the descriptor was fetched, so a failed index leaves no
        // gap, and positions in the list can differ from the document's indexes.
        ReadFileSpec(*file, writer.excludes.emplace_back());
    }
    for (unsigned index = 0; index < components; ++index) {
        std::unique_ptr<VssWMComponent> source;
        lastResult = metadata.GetComponent(index, source);
        if (FAILED(lastResult)) {
            LogWarning("Failed to retrieve VSS component: %08x", lastResult);
            continue;
        }
        // The component is filled in place and taken out again when its basic information can't be
        // read.
        if (!ReadComponent(*source, writer.components.emplace_back()))
            writer.components.pop_back();
    }
    unsigned mappings = 0;
    // A failure here doesn't reject the writer: it isn't stored in lastResult, and the alternate
    // mappings are just not read.
    if (!FAILED(metadata.GetRestoreMethod(writer.restoreMethod, writer.serviceToStop, writer.userRestoreProcedure,
                                          writer.writerParticipation, writer.rebootRequired, mappings))) {
        for (unsigned index = 0; index < mappings; ++index) {
            std::unique_ptr<VssWMFiledesc> file;
            lastResult = metadata.GetAlternateLocationMapping(index, file);
            if (FAILED(lastResult)) {
                LogWarning("Failed to retrieve alternate restore mapping: %08x", lastResult);
                continue;
            }
            ReadFileSpec(*file, writer.alternateMappings.emplace_back());
        }
    }
    // Excludes or components that were announced but could not be read at all reject the writer.
    // Of 3 components, 1 readable is enough; 2 excludes with none readable reject it even when its
    // components were read. Counts of zero pass.
    return !(excludes > 0 && writer.excludes.empty()) && !(components > 0 && writer.components.empty());
}

bool VssBackup::ReadComponent(const VssWMComponent& source, VssComponentInfo& component)
{
    VSS_COMPONENTINFO info;
    lastResult = source.GetComponentInfo(info);
    if (FAILED(lastResult))
        return false;
    component.componentType = info.type;
    component.logicalPath = info.logicalPath;
    component.componentName = info.componentName;
    component.caption = info.caption;
    component.restoreMetadata = info.restoreMetadata;
    component.notifyOnBackupComplete = info.notifyOnBackupComplete;
    component.selectable = info.selectable;
    const struct {
        std::uint32_t count;
        HRESULT (VssWMComponent::*get)(unsigned, std::unique_ptr<VssWMFiledesc>&) const;
        std::vector<VssFileSpec>* list;
    } kinds[] = {{info.fileCount, &VssWMComponent::GetFile, &component.files},
                 {info.databaseCount, &VssWMComponent::GetDatabaseFile, &component.databaseFiles},
                 {info.logFileCount, &VssWMComponent::GetDatabaseLogFile, &component.databaseLogFiles}};
    // The three kinds differ in count, getter and target list, so one loop reads them through
    // member pointers. A descriptor that can't be fetched is skipped without a log line or a
    // change to lastResult.
    for (const auto& kind : kinds) {
        for (std::uint32_t index = 0; index < kind.count; ++index) {
            std::unique_ptr<VssWMFiledesc> file;
            if (!FAILED((source.*kind.get)(index, file)))
                ReadFileSpec(*file, kind.list->emplace_back());
        }
    }
    return true;
}
