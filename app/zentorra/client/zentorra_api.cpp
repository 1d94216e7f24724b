/*
 * Builds the API client over the transport that its settings configure, and defines the provider
 * that shares one client.
 */
#include "zentorra/client/zentorra_api.h"

namespace qv {

const NotifierProvider<ZentorraApiHolder> zentorraApiProvider{"zentorraApiProvider", Lifetime::wholeRun};

ZentorraApi::ZentorraApi() : ZentorraApi(ZentorraApiSettings{}) {}

ZentorraApi::ZentorraApi(ZentorraApiSettings settings) : transport_(std::move(settings)) {}

ZentorraApi::~ZentorraApi() = default;

} // namespace qv
