#pragma once

#include "platform/objectstore/ObjectStoreError.h"
#include "platform/objectstore/SigV4Signer.h"

namespace ov::platform {

using CredentialsResult = Expected<AwsCredentials, ObjectStoreError>;

// Where a client gets the credentials it signs with. `credentials` is called on the client's
// own transfer threads and may block (it may ask the identity service); `invalidate` drops a
// cached value so the next call fetches fresh credentials (after an ExpiredToken answer).
class CredentialsProvider {
public:
    virtual ~CredentialsProvider() = default;
    virtual CredentialsResult credentials() = 0;
    virtual void invalidate() {}
};

// Fixed credentials (tests, tools).
class StaticCredentialsProvider final : public CredentialsProvider {
public:
    explicit StaticCredentialsProvider(AwsCredentials value) : value(std::move(value)) {}
    CredentialsResult credentials() override { return value; }

private:
    AwsCredentials value;
};

} // namespace ov::platform
