/*
 * Gathers received chunks in pending and cuts lines off its front; Read drains the same buffer
 * first, so the bytes keep their order.
 */
#include "net/socket/socket_line_reader.h"

#include "runtime/log/log.h"

#include <algorithm>
#include <cstring>

bool SocketLineReader::ReadLine(std::string& line, std::size_t maxLength)
{
    std::size_t searched = 0;
    for (;;) {
        const std::size_t end = pending.find('\n', searched);
        if (end != std::string::npos && end <= maxLength) {
            line.assign(pending, 0, end);
            pending.erase(0, end + 1);
            return true;
        }
        // With maxLength 4, four bytes without a line feed still wait, as it may come at index 4;
        // five fail.
        if (pending.size() > maxLength) {
            LogError("Line from server longer than %u bytes", unsigned(maxLength));
            pending.clear();
            return false;
        }
        // The next round searches only the new bytes.
        searched = pending.size();
        char buffer[4096];
        std::size_t size = sizeof buffer;
        if (!client.Receive(buffer, size))
            return false;
        pending.append(buffer, size);
    }
}

bool SocketLineReader::Read(void* buffer, std::size_t& size)
{
    if (pending.empty())
        return client.Receive(buffer, size);
    // Gives what is buffered, even if less than asked, rather than wait.
    size = std::min(size, pending.size());
    std::memcpy(buffer, pending.data(), size);
    pending.erase(0, size);
    return true;
}
