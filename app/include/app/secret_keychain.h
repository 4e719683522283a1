#pragma once
// The keychain of the desktop session: the Secret Service item of each site address.

#include "app/services.h"

namespace app {

class SecretKeychain final : public Keychain {
  public:
    std::optional<std::string> token(std::string_view account) override;
    std::expected<void, KeychainFailure> store(std::string_view account,
                                               std::string_view token) override;
    std::expected<void, KeychainFailure> remove(std::string_view account) override;
};

}  // namespace app
