#pragma once

// Feeds fuzz bytes to a frame handler through a fake channel in chunks and
// cycles it until the input is used up, dropping what it writes back.

#include "FakeChannel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

template <class Handler>
void feedAndCycle(Handler &handler, const std::uint8_t *data, std::size_t size, std::size_t chunk)
{
    auto *channel = new sftest::FakeChannel;
    handler.setChannel(channel);
    for (std::size_t at = 0; at < size; at += chunk)
        channel->feed(std::string(reinterpret_cast<const char *>(data) + at, std::min(chunk, size - at)));
    for (int i = 0; i < 10000 && !channel->input.empty(); ++i) {
        handler.cycle();
        channel->written.clear();
        channel->writes.clear();
    }
    handler.cycle();
}
