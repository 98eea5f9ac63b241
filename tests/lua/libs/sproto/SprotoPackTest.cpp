// The zero-packing: the worked vectors both ways, raw runs at their limits,
// round trips of generated inputs, broken streams; and the RPC framing a host
// builds from encode, concatenation and pack.
#include "lua/libs/sproto/SprotoFixture.h"

namespace mv::test {
namespace {

// Each case is packed and compared byte for byte, then unpacked. A group of eight bytes becomes a
// tag byte, whose bit i marks a non-zero byte i, and then just the non-zero bytes: 01, six zeros
// and 02 set bits 0 and 7, hence 81 01 02. Unpacking yields whole groups, so the expected text is
// filled with zeros to a multiple of eight.
TEST_F(SprotoTest, PackVectors) {
    // A full group opens a raw run: FF, the number of further groups, then the bytes with their
    // zeros. The counter is one byte, so a run holds at most 256 groups, or 2048 bytes: 2056 bytes
    // give FF FF with 2048 and a new FF 00 with the last 8. Thirty bytes end in a group of six,
    // which stays in the run and is filled with two zeros; 27 end in a group of three, which gets
    // its own tag 07.
    Run(R"(
        local function r(b, n) return string.rep(string.char(b), n) end
        local function rh(h, n) return string.rep(S.unhex(h), n) end
        local cases = {
          { S.unhex('01 00 00 00 00 00 00 02'), '81 01 02' },
          { '\5' .. r(0, 7) .. r(0x42, 8) .. r(0, 8), '01 05 FF 00' .. string.rep(' 42', 8) .. ' 00' },
          { r(0, 16), '00 00' },
          { '12345678', 'FF 00 31 32 33 34 35 36 37 38' },
          { '1234567\0', '7F 31 32 33 34 35 36 37' },
          { '12345678' .. '1234567\0', 'FF 01 31 32 33 34 35 36 37 38 31 32 33 34 35 36 37 00' },
          { r(0x41, 30), 'FF 03' .. string.rep(' 41', 30) .. ' 00 00' },
          { r(0x41, 27), 'FF 02' .. string.rep(' 41', 24) .. ' 07 41 41 41' },
          { r(0x43, 2056), 'FF FF' .. string.rep(' 43', 2048) .. ' FF 00' .. string.rep(' 43', 8) },
          { '', '' },
          -- 6 non-zero bytes join an open run, 5 close it
          { '12345678' .. '12\0\0' .. '5678', 'FF 01 31 32 33 34 35 36 37 38 31 32 00 00 35 36 37 38' },
          { '12345678' .. '123\0\0\0' .. '45', 'FF 00 31 32 33 34 35 36 37 38 C7 31 32 33 34 35' },
          -- 6 or 7 non-zero bytes never open a run
          { '1234567\0' .. '12345678', '7F 31 32 33 34 35 36 37 FF 00 31 32 33 34 35 36 37 38' },
          -- exactly 256 groups, then 512
          { r(0x44, 2048), 'FF FF' .. string.rep(' 44', 2048) },
          { r(0x44, 4096), 'FF FF' .. string.rep(' 44', 2048) .. ' FF FF' .. string.rep(' 44', 2048) },
          -- a full run followed by a 6-byte group: that group stands alone
          { r(0x45, 2048) .. '123456', 'FF FF' .. string.rep(' 45', 2048) .. ' 3F 31 32 33 34 35 36' },
          -- tails shorter than 8
          { '\0\0\7', '04 07' }, { '\1', '01 01' }, { '\0', '00' },
        }
        for i, c in ipairs(cases) do
          local packed = core.pack(c[1])
          S.eq(S.hex(packed), S.hex(S.unhex(c[2])), 'pack case ' .. i)
          local pad = (8 - #c[1] % 8) % 8
          S.eq(core.unpack(packed), c[1] .. r(0, pad), 'unpack case ' .. i)
        end
    )");
}

// The fixed seed makes a failure repeatable. The zeros value is the chance in ten of a zero byte,
// so 0 gives raw runs throughout and 10 gives nothing but zero tags; other bytes lie in 1 to 255.
TEST_F(SprotoTest, PackRoundTripsGeneratedInput) {
    Run(R"(
        local seed = 12345
        local function rand(n)
          seed = (seed * 1103515245 + 12345) % 2147483648
          return seed % n
        end
        for len = 0, 80 do
          for _, zeros in ipairs({ 0, 2, 5, 8, 10 }) do
            local b = {}
            for i = 1, len do b[i] = rand(10) < zeros and 0 or 1 + rand(255) end
            local s = len > 0 and string.char(unpack(b)) or ''
            local out = core.unpack(core.pack(s))
            S.eq(#out % 8, 0, 'length multiple of 8')
            S.eq(out, s .. string.rep('\0', #out - len), 'round trip of ' .. len .. ' bytes')
            assert(#out - len < 8, 'padding under one group')
          end
        end
    )");
}

// Each stream stops before the bytes it promised: FF lacks its counter, FF 01 needs 16 raw bytes
// but has 15, and 03 announces two bytes but has one. The last two fail only after a valid group.
// An empty stream is valid and gives an empty string.
TEST_F(SprotoTest, BrokenPackStreamsRaise) {
    Run(R"(
        local bad = { 'FF', 'FF 00 31 32 33 34 35 36 37', 'FF 01' .. string.rep(' 31', 15), '03 41', '01', '81 01',
                      '00 FF', 'FF 00 31 32 33 34 35 36 37 38 FF' }
        for _, h in ipairs(bad) do S.raises('Invalid unpack stream', core.unpack, S.unhex(h)) end
        S.eq(core.unpack(''), '', 'empty stream')
        S.raises('bad argument #1', core.unpack, {})
    )");
}

// A small stand-in for the RPC host: header (package) plus body, packed; the
// receiver decodes the header, then the body from where the header ended.
TEST_F(SprotoTest, RpcFraming) {
    // The body starts at used + 1 because decode also returns how many bytes it consumed. In the
    // play request the header takes 6 bytes, 02 00 08 00 04 00, for type 3 and session 1, each
    // stored as (value + 1) * 2. The price 1 has two decimals, so it travels as 100 and appears as
    // CA, or 202. Unpacking adds zeros after the body, which decode has to tolerate.
    Run(R"(
        local sp = load(RPC)
        local pkg = core.querytype(sp, 'package')
        local function request(name, args, session)
          local tag, req = core.protocol(sp, name)
          local header = core.encode(pkg, { type = tag, session = session })
          return core.pack(header .. (req and core.encode(req, args) or ''))
        end
        local function response(name, result, session)
          local _, _, resp = core.protocol(sp, name)
          return core.pack(core.encode(pkg, { session = session }) .. core.encode(resp, result))
        end
        local function dispatch(packed)
          local bin = core.unpack(packed)
          local header, used = core.decode(pkg, bin)
          local name, req = core.protocol(sp, header.type)
          return name, header.session, req and core.decode(req, bin:sub(used + 1))
        end
        local play = request('play', { price = 1 }, 1)
        S.eq(S.hex(play), '55 02 08 04 02 05 01 CA', 'play request')
        local name, session, args = dispatch(play)
        assert(name == 'play' and session == 1 and args.price == 1, 'dispatched play')
        S.eq(S.hex(response('play', { ok = true }, 1)), '55 02 01 04 01 01 04', 'play response')
        local ping = request('ping', nil, 2)
        S.eq(S.hex(ping), '15 02 0C 06', 'ping request')
        local n2, s2, a2 = dispatch(ping)
        assert(n2 == 'ping' and s2 == 2 and a2 == nil, 'dispatched ping')
        S.eq(core.decode(pkg, core.unpack(response('play', { ok = true }, 1))).session, 1, 'response header')
    )");
}

}  // namespace
}  // namespace mv::test
