// Hand-built command streams for the decoder's tests.
#ifndef VX_STREAM_DECODER_TESTS_STREAM_BUILDER_H
#define VX_STREAM_DECODER_TESTS_STREAM_BUILDER_H

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace vxdecode::testing {

using Bytes = std::vector<uint8_t>;

// Each call appends its bytes and returns the builder, so a chain reads in stream order. Command
// order isn't checked, which lets tests build streams that must be refused. Copying a builder lets
// a test extend a shared prefix without changing it.
class StreamBuilder {
public:
    StreamBuilder& Raw(std::initializer_list<uint8_t> b) { return Raw(std::span<const uint8_t>(b.begin(), b.size())); }
    StreamBuilder& Raw(std::span<const uint8_t> b) {
        // The span must not view this builder's own bytes, since a vector can't insert a range of
        // itself.
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    // Twelve bytes that decode as one command, with the line count in the last, at offset 11.
    StreamBuilder& JobHeader(uint8_t lines) { return Raw({0x1B, 0x28, 0x49, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x4A, 0x01, 0x00, lines}); }
    StreamBuilder& InkK() { return Raw({0x1B, 0x28, 0x4C, 0x01, 0x00, 'K'}); }
    StreamBuilder& InkKYMC() { return Raw({0x1B, 0x28, 0x4C, 0x04, 0x00, 'K', 'Y', 'M', 'C'}); }
    StreamBuilder& Skip(unsigned bands) {
        // The count goes high byte first, unlike the band length below, and holds 16 bits.
        return Raw({0x1B, 0x28, 0x65, 0x02, 0x00, static_cast<uint8_t>(bands >> 8), static_cast<uint8_t>(bands)});
    }
    StreamBuilder& FormFeed() { return Raw({0x0C}); }
    StreamBuilder& EmptyBand() { return Raw({0x1B, 0x28, 0x46, 0x00, 0x00}); }
    // A band block whose data is `data` (coded lines, each ended by 80).
    StreamBuilder& Band(const Bytes& data) {
        // The length goes low byte first and holds 16 bits, so data must stay under 65536 bytes to
        // match it.
        Raw({0x1B, 0x28, 0x46, static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8)});
        return Raw(data);
    }
    // A band of `lines` lines: blank except `coded` lines (without their 80) at the given indexes.
    StreamBuilder& BandWith(int lines, std::initializer_list<std::pair<int, Bytes>> coded) {
        Bytes data;
        for (int i = 0; i < lines; ++i) {
            for (const auto& [index, code] : coded) {
                // Entries sharing an index join into one line, and an index outside the band is
                // dropped.
                if (index == i) data.insert(data.end(), code.begin(), code.end());
            }
            data.push_back(0x80);
        }
        return Band(data);
    }
    size_t size() const { return bytes_.size(); }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

// Parentheses matter: braces would make a two-byte list of n and value.
inline Bytes Repeat(uint8_t value, size_t n) { return Bytes(n, value); }
inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace vxdecode::testing

#endif
