#include "core/crypto.h"

#include <gcrypt.h>

#include <mutex>
#include <stdexcept>

namespace tessaro::crypto {
namespace {

// libgcrypt wants one initialisation before first use. Nothing here keeps a secret, so the
// secure-memory pool stays off.
void ensure_initialised() {
    static std::once_flag once;
    std::call_once(once, [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

struct SexpDeleter {
    void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using Sexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, SexpDeleter>;

}  // namespace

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

Blake2b512::Blake2b512() : state_(std::make_unique<State>()) {
    ensure_initialised();
    if (gcry_md_open(&state_->md, GCRY_MD_BLAKE2B_512, 0) != 0) throw std::runtime_error("BLAKE2b-512 unavailable");
}

Blake2b512::~Blake2b512() { gcry_md_close(state_->md); }

void Blake2b512::update(Bytes data) { gcry_md_write(state_->md, data.data(), data.size()); }

std::array<std::uint8_t, 64> Blake2b512::finish() {
    std::array<std::uint8_t, 64> out{};
    const unsigned char* digest = gcry_md_read(state_->md, GCRY_MD_BLAKE2B_512);
    std::copy(digest, digest + 64, out.begin());
    return out;
}

bool ed25519_verify(Bytes public_key, Bytes signature, Bytes message) {
    if (public_key.size() != 32 || signature.size() != 64 || message.size() > kEd25519MessageLimit) return false;
    ensure_initialised();
    gcry_sexp_t raw = nullptr;
    if (gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                        static_cast<int>(public_key.size()), public_key.data()) != 0)
        return false;
    Sexp key(raw);
    if (gcry_sexp_build(&raw, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                        signature.data() + 32) != 0)
        return false;
    Sexp sig(raw);
    if (gcry_sexp_build(&raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(message.size()), message.data()) != 0)
        return false;
    Sexp data(raw);
    return gcry_pk_verify(sig.get(), data.get(), key.get()) == 0;
}

}  // namespace tessaro::crypto
