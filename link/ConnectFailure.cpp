#include "link/ConnectFailure.h"

#include "ads/AdsDef.h"

namespace solvane::link {

ConnectOutcome ConnectOutcomeOfAdsResult(long result)
{
    switch (result) {
    case ads::kNoError: return {ConnectFailure::None, 0};
    case ads::kErrClientSyncTimeout: return {ConnectFailure::NoAnswer, result};
    case ads::kErrConnectionRefused: return {ConnectFailure::Refused, result};
    case ads::kErrHostUnreachable: return {ConnectFailure::Unreachable, result};
    case ads::kErrClientNoAmsAddr: return {ConnectFailure::NoHostAddress, result};
    // The AMS router's answers for a NetId or port it does not serve.
    case ads::kErrTargetMachineNotFound:
    case ads::kErrTargetPortNotFound: return {ConnectFailure::OtherNetId, result};
    default: return {ConnectFailure::AdsError, result};
    }
}

}  // namespace solvane::link
