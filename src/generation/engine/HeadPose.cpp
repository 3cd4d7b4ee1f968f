#include "generation/engine/HeadPose.h"

#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

namespace vornel::engine {

namespace {

// A generic adult face in millimetres, in the camera's axes for a face
// looking into the lens: x to the image's right, y down, z away from the
// camera, the nose tip at the origin.
struct ModelPoint {
    int landmark;
    double x, y, z;
};
constexpr ModelPoint kModel[] = {
    {30, 0.0, 0.0, 0.0},      // nose tip
    {8, 0.0, 63.6, 12.5},     // chin
    {36, -43.3, -32.7, 26.0}, // outer corner of the eye on the image's left
    {45, 43.3, -32.7, 26.0},  // outer corner of the eye on the image's right
    {39, -16.0, -31.0, 22.0}, // inner eye corners
    {42, 16.0, -31.0, 22.0},  {48, -28.9, 28.9, 24.1}, // mouth corners
    {54, 28.9, 28.9, 24.1},   {27, 0.0, -36.0, 20.0},  // top of the nose bridge
    {33, 0.0, 9.0, 14.0},                              // below the nose
};

constexpr double kDegrees = 180.0 / 3.14159265358979323846;

} // namespace

std::optional<HeadPose> estimateHeadPose(const FaceLandmarks& points, QSize size)
{
    // Eyes closer than a few pixels are no face to fit.
    if (size.isEmpty() || interOcularDistance(points) < 4)
        return std::nullopt;
    std::vector<cv::Point3d> model;
    std::vector<cv::Point2d> image;
    for (const ModelPoint& m : kModel) {
        model.emplace_back(m.x, m.y, m.z);
        const QPointF p = points[size_t(m.landmark)];
        image.emplace_back(p.x(), p.y());
    }
    // The camera: focal length the image's width, centred on the image. The
    // fit starts from a face looking into the lens at the distance its eye
    // corners give: it then settles on the pose nearest to frontal, not on
    // the mirror-image solution a free start may find for a nodding head.
    const double focal = size.width();
    const cv::Matx33d camera(focal, 0, size.width() / 2.0, 0, focal, size.height() / 2.0, 0, 0, 1);
    const double eyesMm = 86.6; // the model's outer eye corners
    const double eyesPx =
        std::max(1.0, std::hypot(image[3].x - image[2].x, image[3].y - image[2].y));
    const double distance = focal * eyesMm / eyesPx;
    cv::Vec3d rvec(0, 0, 0);
    cv::Vec3d tvec((image[0].x - camera(0, 2)) * distance / focal,
                   (image[0].y - camera(1, 2)) * distance / focal, distance);
    try {
        if (!cv::solvePnP(model, image, camera, cv::noArray(), rvec, tvec, true,
                          cv::SOLVEPNP_ITERATIVE) ||
            tvec[2] <= 0)
            return std::nullopt;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    cv::Matx33d turned;
    cv::Rodrigues(rvec, turned);
    // The pose as seen along the line from the camera to the face, not
    // against the lens's axis: a face near the top of the frame that looks
    // into the lens is frontal to the viewer, though turned to the axis.
    const cv::Vec3d view = cv::normalize(tvec);
    const cv::Vec3d axis = cv::Vec3d(0, 0, 1).cross(view);
    const double angle = std::asin(std::min(1.0, cv::norm(axis)));
    cv::Matx33d toView = cv::Matx33d::eye();
    if (angle > 1e-9)
        cv::Rodrigues(axis * (angle / cv::norm(axis)), toView);
    const cv::Matx33d rotation = toView.t() * turned;
    // rotation = Rz(roll) * Ry(yaw') * Rx(pitch'), read off its entries.
    const double yawY = std::asin(std::clamp(-rotation(2, 0), -1.0, 1.0));
    const double pitchX = std::atan2(rotation(2, 1), rotation(2, 2));
    const double rollZ = std::atan2(rotation(1, 0), rotation(0, 0));
    HeadPose pose;
    // A positive turn about the camera's y axis swings the nose (at -z) to
    // the image's left; a positive turn about x lowers the chin.
    pose.yaw = -yawY * kDegrees;
    pose.pitch = -pitchX * kDegrees;
    pose.roll = rollZ * kDegrees;
    if (!std::isfinite(pose.yaw) || !std::isfinite(pose.pitch) || !std::isfinite(pose.roll))
        return std::nullopt;
    return pose;
}

std::optional<QString> templatePoseProblem(const HeadPose& pose)
{
    if (std::abs(pose.yaw) > maximumTemplateYaw)
        return QStringLiteral("turned %1° sideways, more than %2°")
            .arg(std::abs(pose.yaw), 0, 'f', 1)
            .arg(maximumTemplateYaw);
    if (std::abs(pose.pitch) > maximumTemplatePitch)
        return QStringLiteral("tilted %1° %2, more than %3°")
            .arg(std::abs(pose.pitch), 0, 'f', 1)
            .arg(pose.pitch > 0 ? u"up" : u"down")
            .arg(maximumTemplatePitch);
    return std::nullopt;
}

} // namespace vornel::engine
