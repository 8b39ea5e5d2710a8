#include "store/open_proof.h"

#include <map>
#include <mutex>

namespace folioxen {

namespace {

// The author works on a handful of projects at a time; past this many folders
// the proofs are dropped and drawn again, so the map never grows unbounded.
constexpr std::size_t MAX_KEPT_PROOFS = 32;

std::mutex proofs_mutex;
std::map<std::filesystem::path, OpenProof>& proofs() {
    static std::map<std::filesystem::path, OpenProof> kept;
    return kept;
}

}  // namespace

std::optional<OpenProof> recall_open_proof(const std::filesystem::path& root) {
    const std::lock_guard lock(proofs_mutex);
    const auto found = proofs().find(root);
    if (found == proofs().end()) return std::nullopt;
    return found->second;
}

void keep_open_proof(const std::filesystem::path& root, OpenProof proof) {
    const std::lock_guard lock(proofs_mutex);
    if (proofs().size() >= MAX_KEPT_PROOFS && !proofs().contains(root)) proofs().clear();
    proofs().insert_or_assign(root, std::move(proof));
}

}  // namespace folioxen
