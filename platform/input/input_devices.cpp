/*
 * Keeps a list of open event devices, keyed by file name. Rescan only adds to the list, while
 * Drain empties each device's queue and removes the devices whose read fails or ends, so a Drain
 * before the first Rescan has nothing to read. However many events came, one Drain records one
 * tick, taken after the reading.
 */
#include "platform/input/input_devices.h"

#include "platform/input/last_input.h"
#include "platform/system/tick_count.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

namespace {

bool IsUserInput(const input_event& event)
{
    // Value 2 of a key is the autorepeat of a key held down.
    return (event.type == EV_KEY && event.value != 2) || event.type == EV_REL || event.type == EV_ABS;
}

} // namespace

InputDevices::InputDevices(std::string folder) : folder(std::move(folder))
{
}

InputDevices::~InputDevices()
{
    for (const Device& device : devices)
        close(device.descriptor);
}

size_t InputDevices::Rescan()
{
    DIR* listing = opendir(folder.c_str());
    if (!listing)
        return devices.size();
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.rfind("event", 0) != 0)
            continue;
        // A second descriptor for an open device would deliver the same events again, so known
        // names are skipped.
        if (std::any_of(devices.begin(), devices.end(), [&](const Device& device) { return device.name == name; }))
            continue;
        // No link is followed: only the devices themselves.
        const int descriptor =
            open((folder + "/" + name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
        if (descriptor >= 0)
            devices.push_back({name, descriptor});
    }
    closedir(listing);
    return devices.size();
}

bool InputDevices::Drain()
{
    bool input = false;
    for (auto device = devices.begin(); device != devices.end();) {
        input_event events[64];
        ssize_t count;
        while ((count = read(device->descriptor, events, sizeof events)) > 0) {
            for (size_t i = 0; i < size_t(count) / sizeof(input_event); ++i)
                input |= IsUserInput(events[i]);
        }
        // EAGAIN is the normal end: the queue is empty. After EINTR the device also stays, and the
        // next Drain reads what is left.
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
            ++device;
            continue;
        }
        // Unplugged (ENODEV) or at an end: drop it; Rescan finds it again.
        close(device->descriptor);
        device = devices.erase(device);
    }
    if (input)
        RecordInputTick(GetTickCount64());
    return input;
}
