// The machine's input devices (the kernel's event devices, /dev/input/
// event*), opened without blocking. Drain reads every event that waits on
// each device and records the input tick (last_input.h) when a key, a
// button or a motion came; other events (synchronisation, LEDs, repeats of
// held keys) are not input of a user. Devices that cannot be opened, or
// that vanish, are passed over; Rescan opens those that appeared since.
//
// Thread-safety: none; one thread drains.
#pragma once

#include <string>
#include <vector>

class InputDevices {
public:
    // folder: where the event devices are (for tests: a folder of fakes).
    explicit InputDevices(std::string folder = "/dev/input");
    ~InputDevices();
    InputDevices(const InputDevices&) = delete;
    InputDevices& operator=(const InputDevices&) = delete;

    // Opens the event devices not yet open; the number open afterwards.
    size_t Rescan();
    // Reads what waits; true when user input came (its tick is recorded).
    bool Drain();

private:
    struct Device {
        std::string name;
        int descriptor;
    };

    const std::string folder;
    std::vector<Device> devices;
};
