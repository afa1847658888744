#include "vss/api/backup_components_document.h"

#include "vss/api/backup_components.h"
#include "vss/api/xml_text.h"

wxString SaveBackupComponentsDocument(const VssBackupComponents& components)
{
    wxXmlDocument document;
    auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, "backup-components");
    document.SetRoot(root);
    AddXmlGuid(*root, "snapshot-set", components.snapshotSetId);
    AddXmlInt(*root, "backup-type", components.backupType);
    AddXmlFlag(*root, "select-components", components.selectComponents);
    AddXmlFlag(*root, "bootable-system-state", components.backupBootableSystemState);
    AddXmlFlag(*root, "partial-file-support", components.partialFileSupport);
    // Children are added at the front: walk backwards to keep the order.
    for (auto snapshot = components.snapshots.rbegin(); snapshot != components.snapshots.rend(); ++snapshot) {
        if (!snapshot->made)
            continue;
        auto* element = new wxXmlNode(root, wxXML_ELEMENT_NODE, "snapshot");
        AddXmlGuid(*element, "id", snapshot->properties.snapshotId);
        AddXmlAttribute(*element, "volume", snapshot->properties.originalVolumeName);
        AddXmlAttribute(*element, "provider", snapshot->properties.providerName);
        AddXmlInt(*element, "created", snapshot->properties.creationTimestamp);
    }
    for (auto component = components.components.rbegin(); component != components.components.rend(); ++component) {
        auto* element = new wxXmlNode(root, wxXML_ELEMENT_NODE, "component");
        AddXmlGuid(*element, "writer", component->writerId);
        AddXmlGuid(*element, "instance", component->instanceId);
        AddXmlInt(*element, "type", component->type);
        AddXmlAttribute(*element, "logical-path", component->logicalPath);
        AddXmlAttribute(*element, "name", component->name);
        AddXmlFlag(*element, "backup-succeeded", component->succeeded);
    }
    return SaveXmlText(document);
}
