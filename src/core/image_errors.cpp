#include "core/image_errors.hpp"

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>

namespace {

int quiet_error_handler(int, const char*, const char*, const char*, int, void*) { return 0; }

}  // namespace

void IMAGE_silent_errors()
{
    cv::redirectError(quiet_error_handler);
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
}
