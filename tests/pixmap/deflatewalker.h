// A plain Deflate reader for the tests (RFC 1951, decoding one bit at a time in the manner of
// the reference decoder "puff"): it records every block's type, code lengths and symbols, so
// that tests can check what the encoder chose and not only what the data inflates to.
#pragma once

#include <base/types.h>

#include <string>
#include <vector>

// Either a literal, with length and distance 0, or a match, with a length of 3 to 258 and a
// distance of at least 1.
struct WalkedSymbol {
    int literal = -1;  // 0-255, or -1 for a match
    int length = 0;
    int distance = 0;
};

struct WalkedBlock {
    int type = -1;  // 0 stored, 1 fixed, 2 dynamic
    bool final = false;
    // The actual numbers of code lengths, with the format's offsets already added; these and the
    // length vectors are filled for dynamic blocks only.
    int hlit = 0, hdist = 0, hclen = 0;
    // codeLengthLengths is indexed by symbol, not in the order of transmission.
    std::vector<int> litLengths, distLengths, codeLengthLengths;
    std::vector<WalkedSymbol> symbols;  // without the end of block
    size_t storedLength = 0;
};

// After an error, blocks holds only the blocks that were completed, while data may also contain
// output of the block that failed.
struct DeflateWalk {
    std::vector<WalkedBlock> blocks;
    std::vector<uint8> data;
    std::string error;  // empty when the stream is valid
};

class DeflateWalker {
public:
    // Resets the whole read position, so one walker can be used for several streams. The input is
    // borrowed and must stay alive during the call.
    DeflateWalk Walk(const uint8* p, size_t n) {
        mp = p;
        mn = n;
        mPos = 0;
        mBit = 0;
        DeflateWalk w;
        try {
            bool last = false;
            while (!last) {
                WalkedBlock b;
                // The final flag comes before the type: a first byte of 0x05 reads as final = 1,
                // then type 2.
                b.final = last = Bits(1);
                b.type = (int)Bits(2);
                if (b.type == 0)
                    Stored(b, w.data);
                else if (b.type == 1)
                    Fixed(b, w.data);
                else if (b.type == 2)
                    Dynamic(b, w.data);
                else
                    throw std::string("block type 3");
                // Reached only when the block body was read in full; a throw skips it.
                w.blocks.push_back(b);
            }
        } catch (const std::string& e) {
            w.error = e;
        }
        return w;
    }

    // Bytes consumed, counting a partly used last byte.
    size_t BytesUsed() const { return mPos + (mBit ? 1 : 0); }

private:
    // Canonical code tables: count[n] is the number of codes of length n, and symbol lists the
    // used symbols by length, then by value. count[0] collects the unused symbols and plays no
    // part in decoding.
    struct Code {
        std::vector<int> count = std::vector<int>(16), symbol;
    };

    // Takes bits from the lowest of each byte upwards, and the first bit read becomes the lowest
    // of the result. With n = 0 it reads nothing, which the codes without extra bits depend on.
    uint32 Bits(int n) {
        uint32 v = 0;
        for (int i = 0; i < n; ++i) {
            if (mPos >= mn)
                throw std::string("past the end");
            v |= (uint32)((mp[mPos] >> mBit) & 1) << i;
            if (++mBit == 8) {
                mBit = 0;
                ++mPos;
            }
        }
        return v;
    }

    // Over-subscribed codes are refused; an incomplete one is refused unless it is a single
    // code of length 1 (the one incompleteness the format allows).
    static Code Build(const std::vector<int>& lengths) {
        Code c;
        for (int len : lengths)
            ++c.count[len];
        int left = 1, used = 0;
        for (int len = 1; len < 16; ++len) {
            // left is the number of codes still free at this length. Lengths 1, 2, 2 give 1 and
            // then 0, a complete code; three codes of length 1 give -1.
            left = left * 2 - c.count[len];
            used += c.count[len];
            if (left < 0)
                throw std::string("over-subscribed code");
        }
        // A code with no symbols passes too, as a block of literals alone needs no distances;
        // Decode throws if such a code is used after all.
        if (left > 0 && !(used == 1 && c.count[1] == 1) && used > 0)
            throw std::string("incomplete code");
        for (int len = 1; len < 16; ++len)
            for (size_t s = 0; s < lengths.size(); ++s)
                if (lengths[s] == len)
                    c.symbol.push_back((int)s);
        return c;
    }

    // Codes arrive top bit first, unlike the numbers read by Bits. first is the lowest code of the
    // current length and index its place in symbol. For lengths 1, 2, 2 the bits 1, 1 give code 3
    // with first = 2 and index = 1, hence symbol[2].
    int Decode(const Code& c) {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len < 16; ++len) {
            code |= (int)Bits(1);
            const int count = c.count[len];
            if (code - count < first)
                return c.symbol[index + (code - first)];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        throw std::string("bad code");
    }

    void Stored(WalkedBlock& b, std::vector<uint8>& out) {
        // A stored block starts on a byte boundary, so the rest of a partly read byte is dropped.
        // At a boundary nothing is skipped.
        if (mBit) {
            mBit = 0;
            ++mPos;
        }
        if (mPos + 4 > mn)
            throw std::string("stored header past the end");
        const uint32 len = mp[mPos] | mp[mPos + 1] << 8, nlen = mp[mPos + 2] | mp[mPos + 3] << 8;
        // The second field is the complement of the first: length 5 goes with 0xFFFA. A length of
        // 0 is valid.
        if ((len ^ 0xFFFF) != nlen)
            throw std::string("NLEN");
        mPos += 4;
        if (mPos + len > mn)
            throw std::string("stored data past the end");
        out.insert(out.end(), mp + mPos, mp + mPos + len);
        mPos += len;
        b.storedLength = len;
    }

    void Fixed(WalkedBlock& b, std::vector<uint8>& out) {
        // Symbols 286 and 287 and distances 30 and 31 are given codes because Build would refuse
        // the incomplete codes left without them; Codes throws if one turns up.
        std::vector<int> lit(288), dist(32, 5);
        for (int i = 0; i < 288; ++i)
            lit[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        Codes(b, Build(lit), Build(dist), out);
    }

    void Dynamic(WalkedBlock& b, std::vector<uint8>& out) {
        b.hlit = (int)Bits(5) + 257;
        b.hdist = (int)Bits(5) + 1;
        b.hclen = (int)Bits(4) + 4;
        static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        b.codeLengthLengths.assign(19, 0);
        for (int i = 0; i < b.hclen; ++i)
            b.codeLengthLengths[order[i]] = (int)Bits(3);
        const Code cl = Build(b.codeLengthLengths);
        std::vector<int> lengths;
        // Both alphabets are sent as one run of lengths, so a repeat may cross from the literals
        // into the distances. They are split at hlit only afterwards.
        while ((int)lengths.size() < b.hlit + b.hdist) {
            const int sym = Decode(cl);
            if (sym < 16) {
                lengths.push_back(sym);
            } else if (sym == 16) {
                if (lengths.empty())
                    throw std::string("repeat with no length");
                const int prev = lengths.back(), n = 3 + (int)Bits(2);
                lengths.insert(lengths.end(), n, prev);
            } else {
                const int n = sym == 17 ? 3 + (int)Bits(3) : 11 + (int)Bits(7);
                lengths.insert(lengths.end(), n, 0);
            }
        }
        // A repeat can overshoot the total, which the loop condition alone would let through.
        if ((int)lengths.size() != b.hlit + b.hdist)
            throw std::string("code lengths overrun");
        b.litLengths.assign(lengths.begin(), lengths.begin() + b.hlit);
        b.distLengths.assign(lengths.begin() + b.hlit, lengths.end());
        Codes(b, Build(b.litLengths), Build(b.distLengths), out);
    }

    void Codes(WalkedBlock& b, const Code& lit, const Code& dist, std::vector<uint8>& out) {
        static const int lbase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const int lext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const int dbase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                                      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static const int dext[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        for (;;) {
            const int sym = Decode(lit);
            if (sym < 256) {
                out.push_back((uint8)sym);
                b.symbols.push_back({sym, 0, 0});
            } else if (sym == 256) {
                return;
            } else {
                if (sym > 285)
                    throw std::string("length symbol");
                // The extra bits of the length come before the distance code, so the order of
                // these reads matters. Symbol 266 has base 13 and one extra bit, giving 13 or 14.
                const int len = lbase[sym - 257] + (int)Bits(lext[sym - 257]);
                const int dsym = Decode(dist);
                if (dsym > 29)
                    throw std::string("distance symbol");
                const int d = dbase[dsym] + (int)Bits(dext[dsym]);
                // out holds the output of all blocks so far, so a match may reach back into
                // earlier blocks.
                if ((size_t)d > out.size())
                    throw std::string("distance too far");
                // Copies byte by byte because a match may overlap its own output: after "ab",
                // distance 2 and length 5 append "ababa".
                for (int i = 0; i < len; ++i)
                    out.push_back(out[out.size() - d]);
                b.symbols.push_back({-1, len, d});
            }
        }
    }

    const uint8* mp = nullptr;
    size_t mn = 0, mPos = 0;
    int mBit = 0;
};
