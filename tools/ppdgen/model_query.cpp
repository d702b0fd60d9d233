/*
 * Turns raw database answers into vectors of numbers or list entries. Fetch passes the stored
 * parameter block with the key and deals in bytes; Numbers and List call it, check the byte count
 * and copy the result into typed elements. Settings stay in the block between queries, so a caller
 * sets them before asking a key that depends on them.
 */
#include "model_query.h"

#include <cstring>

namespace ppdgen {

namespace {

std::string Failure(uint32_t key, int32_t code) {
    return "the model database answers code " + std::to_string(code) + " to key " + std::to_string(key);
}

}  // namespace

ModelQuery::ModelQuery() : params_(param::kCount, 0) {
    params_[param::kModeSelector] = 1;
    params_[param::kModeSelector2] = 0;
    params_[param::kDotMode] = 1;
    params_[param::kPaperSource] = 7;
}

int32_t ModelQuery::Fetch(uint32_t key, std::vector<uint8_t>& out) const {
    AccessContext context{};
    context.paramCount = static_cast<uint32_t>(params_.size());
    context.params = params_.data();
    uint32_t size = 0;
    // The first call passes no buffer and only learns the size. DB_OK at this point means there is
    // nothing to deliver, so the answer is empty.
    int32_t rc = HWR_AccessDrvDataBase(key, &context, 0, nullptr, &size);
    if (rc == DB_OK) {
        out.clear();
        return DB_OK;
    }
    if (rc != DB_BUFFER_TOO_SMALL) return rc;
    out.assign(size, 0);
    rc = HWR_AccessDrvDataBase(key, &context, size, out.data(), &size);
    // The second call may report fewer bytes than it was given room for; the surplus is cut off.
    if (rc == DB_OK && size <= out.size()) out.resize(size);
    return rc;
}

bool ModelQuery::Numbers(uint32_t key, std::vector<int32_t>& out, std::string& error) const {
    std::vector<uint8_t> bytes;
    const int32_t rc = Fetch(key, bytes);
    // An empty answer is an error here, while List accepts one as a list without entries. Twelve
    // bytes give three numbers; six are refused.
    if (rc != DB_OK || bytes.empty() || bytes.size() % 4 != 0) {
        error = rc != DB_OK ? Failure(key, rc) : "key " + std::to_string(key) + " is not 32-bit numbers";
        return false;
    }
    out.assign(bytes.size() / 4, 0);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return true;
}

bool ModelQuery::List(uint32_t key, std::vector<ListItem>& out, std::string& error) const {
    std::vector<uint8_t> bytes;
    const int32_t rc = Fetch(key, bytes);
    if (rc != DB_OK || bytes.size() % sizeof(ListItem) != 0) {
        error = rc != DB_OK ? Failure(key, rc) : "list " + std::to_string(key) + " has a partial entry";
        return false;
    }
    out.assign(bytes.size() / sizeof(ListItem), ListItem{});
    if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
    return true;
}

}  // namespace ppdgen
