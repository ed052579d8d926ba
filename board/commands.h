#pragma once

// What the host sends the board: one byte each, with nothing around it.
// The board answers a read command with one reading frame (reading.h); it
// answers the closing command with nothing.

namespace varnix {

inline constexpr int ChannelCommands = 5;

// The read command of channel 1 to 5.
constexpr char ReadCommand(int channel)
{
    constexpr char commands[ChannelCommands] = {'k', 'l', 'm', 'n', 'o'};
    return commands[channel - 1];
}

// Sent when the monitor lets go of the board.
inline constexpr char CloseCommand = 'F';

} // namespace varnix
