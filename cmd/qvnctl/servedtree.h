// What qvnctl verify --url checks of a server or mirror: that it serves the
// published tree as it stands in OUT_DIR.
#pragma once

#include <string>
#include <vector>

#include "platform/http.h"
#include "publishedtree.h"

namespace qvn::ctl {

// The manifest and its signature byte for byte as in tree, then every listed
// file's size (a one-byte range request) and every announced block index;
// deep: every file fetched whole and hashed. Problems name the URL.
std::vector<treeProblem> checkServedTree(platform::httpClient& client, const std::string& baseURL,
                                         const publishedTree& tree, bool deep);

}  // namespace qvn::ctl
