#include "core/camera_pictures.hpp"

StillPicture::StillPicture(const cv::Mat& picture)
    : still_{std::make_shared<const cv::Mat>(picture), 1, 0}
{
}

bool StillPicture::take_newer(CameraPicture& held)
{
    if (held.number >= still_.number)
        return false;
    held = still_;
    return true;
}
