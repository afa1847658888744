/*
 * Answers which description and icon name belong to a file extension by asking GIO, and holds the
 * registry that the process uses. Callers take a registry from GetFileTypeRegistry and query it;
 * unless a replacement is set, that is a single DesktopFileTypes whose cache they share. Two
 * separate mutexes are involved: one guards the choice of registry, the other the desktop
 * registry's cache.
 */
#include "platform/shell/file_types.h"

#include <gio/gio.h>
#include <wx/string.h>

#include <map>
#include <mutex>
#include <optional>

namespace {

// A glib string, freed when the holder goes.
struct GlibText {
    gchar* text;
    explicit GlibText(gchar* adopted) : text(adopted) {}
    ~GlibText() { g_free(text); }
    GlibText(const GlibText&) = delete;
    GlibText& operator=(const GlibText&) = delete;
};

std::wstring Wide(const gchar* text)
{
    return text ? wxString::FromUTF8(text).ToStdWstring() : std::wstring();
}

// The content type is guessed from a name alone, so nothing on disk is
// read; the answers are kept per extension, since a list asks once a row.
class DesktopFileTypes : public FileTypeRegistry {
public:
    bool GetFileType(const std::wstring& extension, FileType& type) override
    {
        if (extension.empty())
            return false;
        std::lock_guard<std::mutex> guard(lock);
        // try_emplace stores an empty optional for a new extension, so added tells a first request
        // from a repeat. An extension without a known type keeps that empty entry and is not
        // guessed again.
        auto [found, added] = known.try_emplace(extension);
        if (added)
            found->second = Guess(extension);
        if (!found->second)
            return false;
        type = *found->second;
        return true;
    }

private:
    static std::optional<FileType> Guess(const std::wstring& extension)
    {
        // GIO wants a file name, so "txt" is asked as "file.txt".
        const wxString name = "file." + wxString(extension);
        gboolean uncertain = FALSE;
        GlibText contentType(g_content_type_guess(name.utf8_str(), nullptr, 0, &uncertain));
        if (!contentType.text || g_content_type_is_unknown(contentType.text))
            return std::nullopt;
        GlibText description(g_content_type_get_description(contentType.text));
        GlibText icon(g_content_type_get_generic_icon_name(contentType.text));
        FileType type{Wide(description.text), Wide(icon.text)};
        if (type.description.empty())
            return std::nullopt;
        return type;
    }

    std::mutex lock;
    std::map<std::wstring, std::optional<FileType>> known;
};

struct Registry {
    std::mutex lock;
    std::shared_ptr<FileTypeRegistry> current;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

std::shared_ptr<FileTypeRegistry> DesktopRegistry()
{
    static const auto desktop = std::make_shared<DesktopFileTypes>();
    return desktop;
}

} // namespace

std::shared_ptr<FileTypeRegistry> GetFileTypeRegistry()
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    // The caller's reference is copied under the lock, so a registry replaced later lives on until
    // that caller lets go.
    return registry.current ? registry.current : DesktopRegistry();
}

void SetFileTypeRegistry(std::shared_ptr<FileTypeRegistry> replacement)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.current = std::move(replacement);
}
