/*
 * Wraps libgcrypt for hex HMAC-SHA-256, incremental BLAKE2b-512 and Ed25519 verification. Each
 * operation that calls the library first runs a one-time initialisation. Ed25519 input is screened
 * before libgcrypt sees it: wrong lengths, messages over the limit, small-order keys and
 * signatures whose S is not below L are refused at once. Built S-expressions are held by
 * unique_ptrs with a releasing deleter, so each early return frees whatever was already built.
 */
#include "core/crypto.h"

#include <gcrypt.h>

#include <mutex>
#include <stdexcept>

namespace tessaro::crypto {
namespace {

// libgcrypt wants one initialisation before first use. Nothing here keeps a secret, so the
// secure-memory pool stays off.
void ensure_initialised() {
    // call_once makes concurrent first callers wait for a single initialisation. The version check
    // comes first and INITIALIZATION_FINISHED comes last, as libgcrypt's setup requires.
    static std::once_flag once;
    std::call_once(once, [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

// Lets Sexp release a libgcrypt S-expression through gcry_sexp_release when it goes out of scope.
struct SexpDeleter {
    void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using Sexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, SexpDeleter>;

// S as a 32-byte little-endian number is below L = 2^252 + 27742317777372353535851937790883648493
// (RFC 8032, 5.1.7); libgcrypt accepts S + L as well.
bool scalar_below_group_order(Bytes s) {
    static constexpr std::uint8_t kL[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                            0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                            0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    // Compares from the most significant byte (index 31) down, and the first differing byte
    // decides. For example, s[31] = 0x0f gives true and s[31] = 0x11 gives false; with s[31] =
    // 0x10 the loop moves on to byte 30.
    for (int i = 31; i >= 0; --i) {
        if (s[i] != kL[i]) return s[i] < kL[i];
    }
    // A value equal to L is not below it, so it is refused.
    return false;  // equal to L
}

}  // namespace

bool ed25519_key_has_small_order(Bytes public_key) {
    // Any other length reports "not small order"; ed25519_verify rejects such lengths itself.
    if (public_key.size() != 32) return false;
    // The y coordinates of the eight points of small order, and y = p and p + 1 (the non-canonical
    // forms of 0 and 1); the top bit (the sign of x) is left out of the comparison, so every
    // encoding of those points matches.
    static constexpr std::uint8_t kSmallOrderY[][32] = {
        {0},                                                                              // 0: order 4
        {1},                                                                              // 1: the neutral point
        {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
         0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},  // order 8
        {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
         0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},  // order 8
        {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},  // p - 1: order 2
        {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},  // p
        {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},  // p + 1
    };
    // Only the key's top bit is masked. Every row's byte 31 has that bit clear, so a key of 31
    // zero bytes followed by 0x80 still matches the y = 0 row.
    for (const auto& y : kSmallOrderY) {
        bool same = (public_key[31] & 0x7f) == y[31];
        for (int i = 0; same && i < 31; ++i) same = public_key[i] == y[i];
        if (same) return true;
    }
    return false;
}

// The digest is read before the handle is closed because the returned buffer belongs to the
// handle. Each of the 32 bytes becomes two digits, high nibble first: 0xa7 gives "a7".
std::string hmac_sha256_hex(std::string_view key, std::string_view data) {
    ensure_initialised();
    gcry_md_hd_t md = nullptr;
    if (gcry_md_open(&md, GCRY_MD_SHA256, GCRY_MD_FLAG_HMAC) != 0) throw std::runtime_error("HMAC-SHA-256 unavailable");
    gcry_md_setkey(md, key.data(), key.size());
    gcry_md_write(md, data.data(), data.size());
    const unsigned char* digest = gcry_md_read(md, GCRY_MD_SHA256);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < 32; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    gcry_md_close(md);
    return hex;
}

struct Blake2b512::State {
    gcry_md_hd_t md = nullptr;
};

// Throws if libgcrypt cannot open a BLAKE2b-512 handle. The handle is then owned by state_ until
// destruction.
Blake2b512::Blake2b512() : state_(std::make_unique<State>()) {
    ensure_initialised();
    if (gcry_md_open(&state_->md, GCRY_MD_BLAKE2B_512, 0) != 0) throw std::runtime_error("BLAKE2b-512 unavailable");
}

Blake2b512::~Blake2b512() { gcry_md_close(state_->md); }

void Blake2b512::update(Bytes data) { gcry_md_write(state_->md, data.data(), data.size()); }

// gcry_md_read finalises the digest and returns a pointer into the handle, so the 64 bytes are
// copied out while the handle still lives.
std::array<std::uint8_t, 64> Blake2b512::finish() {
    std::array<std::uint8_t, 64> out{};
    const unsigned char* digest = gcry_md_read(state_->md, GCRY_MD_BLAKE2B_512);
    std::copy(digest, digest + 64, out.begin());
    return out;
}

// The cheap checks run first, and a failure to build any S-expression yields false rather than an
// exception.
bool ed25519_verify(Bytes public_key, Bytes signature, Bytes message) {
    if (public_key.size() != 32 || signature.size() != 64 || message.size() > kEd25519MessageLimit) return false;
    if (ed25519_key_has_small_order(public_key) || !scalar_below_group_order(signature.subspan(32))) return false;
    ensure_initialised();
    gcry_sexp_t raw = nullptr;
    if (gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                        static_cast<int>(public_key.size()), public_key.data()) != 0)
        return false;
    Sexp key(raw);
    // R is the signature's first 32 bytes and S is its last 32, the half already checked against
    // L.
    if (gcry_sexp_build(&raw, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                        signature.data() + 32) != 0)
        return false;
    Sexp sig(raw);
    // The eddsa flag with sha512 asks libgcrypt for pure Ed25519, which hashes the raw message
    // itself.
    if (gcry_sexp_build(&raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(message.size()), message.data()) != 0)
        return false;
    Sexp data(raw);
    // Any nonzero error code, a bad signature included, counts as a failure.
    return gcry_pk_verify(sig.get(), data.get(), key.get()) == 0;
}

}  // namespace tessaro::crypto
