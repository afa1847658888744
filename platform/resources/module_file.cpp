/*
 * Opens module files and extracts their resource container into a reader. The first four bytes
 * choose the path: an ELF file is searched through its section headers for the named section,
 * while a bare container is read whole. Both paths check ranges against the file's length and end
 * in the reader's Parse. OpenModuleFile leaves the descriptor to its caller, and
 * ReadModuleContainer does not close it.
 */
#include "platform/resources/module_file.h"

#include "platform/base/last_error.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(std::endian::native == std::endian::little, "ELF headers are read as they lie in memory");

namespace {

// Resource modules hold texts, version blocks and icons; anything larger is
// not one, and reading it whole would only cost memory.
constexpr std::uint64_t maximumContainerSize = 64 * 1024 * 1024;
constexpr char sectionName[] = ".rsrc";

bool Fail(DWORD error)
{
    SetLastError(error);
    return false;
}

// Reads exactly size bytes at offset; a short file is a malformed module.
bool ReadAt(int descriptor, std::uint64_t offset, void* buffer, std::size_t size)
{
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        // pread may return fewer bytes than asked, hence the loop; it also ignores and preserves
        // the descriptor's file position.
        const ssize_t got = pread(descriptor, out, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return FailWithErrno();
        if (got == 0)
            return Fail(ERROR_BAD_EXE_FORMAT);
        out += got;
        offset += static_cast<std::uint64_t>(got);
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool ReadRange(int descriptor, std::uint64_t fileSize, std::uint64_t offset, std::uint64_t size,
               std::vector<std::uint8_t>& out)
{
    // The order avoids wraparound: fileSize - offset is computed only once offset is known to fit,
    // and offset + size is never formed. The size limit comes before the resize it bounds.
    if (offset > fileSize || size > fileSize - offset || size > maximumContainerSize)
        return Fail(ERROR_BAD_EXE_FORMAT);
    out.resize(static_cast<std::size_t>(size));
    return ReadAt(descriptor, offset, out.data(), out.size());
}

bool ReadElfSection(int descriptor, std::uint64_t fileSize, std::vector<std::uint8_t>& container)
{
    Elf64_Ehdr header;
    if (fileSize < sizeof header || !ReadAt(descriptor, 0, &header, sizeof header))
        return Fail(ERROR_BAD_EXE_FORMAT);
    // The table is read straight into Elf64_Shdr objects, so another entry size cannot be
    // accepted; an e_shoff of 0 means there is no table.
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_shoff == 0 || header.e_shentsize != sizeof(Elf64_Shdr))
        return Fail(ERROR_BAD_EXE_FORMAT);

    // Large files keep the section count and the name-table index in the
    // first section header.
    Elf64_Shdr first;
    if (header.e_shoff > fileSize || !ReadAt(descriptor, header.e_shoff, &first, sizeof first))
        return Fail(ERROR_BAD_EXE_FORMAT);
    const std::uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
    const std::uint64_t namesIndex = header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
    // With 640 bytes after e_shoff, at most 10 headers of 64 bytes fit. Dividing keeps a huge
    // count from overflowing, and a count of 0 fails because any index is then too large.
    if (count > (fileSize - header.e_shoff) / sizeof(Elf64_Shdr) || namesIndex >= count)
        return Fail(ERROR_BAD_EXE_FORMAT);

    std::vector<Elf64_Shdr> sections(static_cast<std::size_t>(count));
    if (!ReadAt(descriptor, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
        return false;
    const Elf64_Shdr& namesSection = sections[static_cast<std::size_t>(namesIndex)];
    std::vector<std::uint8_t> names;
    if (!ReadRange(descriptor, fileSize, namesSection.sh_offset, namesSection.sh_size, names))
        return false;

    for (const Elf64_Shdr& section : sections) {
        // sizeof sectionName counts the terminating null, so ".rsrc2" does not match; the two size
        // tests keep the six compared bytes inside the table.
        const bool named = section.sh_name < names.size() &&
                           names.size() - section.sh_name >= sizeof sectionName &&
                           std::memcmp(names.data() + section.sh_name, sectionName, sizeof sectionName) == 0;
        if (!named)
            continue;
        // Such a section has a size but occupies no bytes in the file.
        if (section.sh_type == SHT_NOBITS)
            return Fail(ERROR_BAD_EXE_FORMAT);
        return ReadRange(descriptor, fileSize, section.sh_offset, section.sh_size, container);
    }
    return Fail(ERROR_RESOURCE_DATA_NOT_FOUND);
}

} // namespace

bool ReadModuleContainer(int descriptor, ResourceContainerReader& reader)
{
    struct stat info;
    if (fstat(descriptor, &info) != 0)
        return FailWithErrno();
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    unsigned char magic[4] = {};
    if (fileSize < sizeof magic || !ReadAt(descriptor, 0, magic, sizeof magic))
        return Fail(ERROR_BAD_EXE_FORMAT);

    std::vector<std::uint8_t> container;
    if (std::memcmp(magic, ELFMAG, SELFMAG) == 0) {
        if (!ReadElfSection(descriptor, fileSize, container))
            return false;
    } else if (std::memcmp(magic, resourceContainerMagic, sizeof magic) != 0) {
        return Fail(ERROR_BAD_EXE_FORMAT);
    } else if (!ReadRange(descriptor, fileSize, 0, fileSize, container)) {
        return false;
    }
    return reader.Parse(std::move(container));
}

int OpenModuleFile(const std::string& posixPath)
{
    // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer. The type is then
    // taken from the descriptor, so it describes the file actually opened.
    const int descriptor = open(posixPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        FailWithErrno();
        return -1;
    }
    struct stat info;
    if (fstat(descriptor, &info) != 0) {
        // Must precede close, which may overwrite errno.
        FailWithErrno();
        close(descriptor);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        SetLastError(S_ISDIR(info.st_mode) ? ERROR_ACCESS_DENIED : ERROR_BAD_EXE_FORMAT);
        close(descriptor);
        return -1;
    }
    return descriptor;
}
