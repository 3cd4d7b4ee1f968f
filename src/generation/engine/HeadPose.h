#pragma once

#include "generation/engine/FaceLandmarks.h"

#include <QSize>
#include <QString>
#include <optional>

namespace vornel::engine {

// Where a head points, in degrees, as seen from the camera. Yaw is the turn
// about the vertical axis (positive: the nose points to the image's right),
// pitch the nod (positive: the chin is raised), roll the tilt in the image
// plane (positive: the head leans to the image's right, clockwise).
struct HeadPose {
    double yaw = 0;
    double pitch = 0;
    double roll = 0;
};

// The pose of the face whose 68 landmarks were found in an image of `size`,
// relative to the line from the camera to the face: a generic 3D face (nose,
// chin, eye and mouth corners) is fitted to the landmarks with cv::solvePnP,
// for a camera whose focal length is the image's width, centred on the
// image. Within several degrees for a real face: people's proportions and
// lenses differ from the generic ones.
// Nothing when the fit fails.
std::optional<HeadPose> estimateHeadPose(const FaceLandmarks& points, QSize size);

// A template turned further than this, left or right, cannot take a frontal
// selfie: past about 40 degrees the far cheek and eye corner are foreshortened
// to a sliver and partly hidden behind the nose, so a face seen from the front
// would have to be squeezed into a strip and the near cheek stretched. Up to
// it the selfie's face, mirrored to the template's side when it is turned the
// other way, is recognised as often as in a frontal template (the photos
// turned 37 and 39 degrees among the shipped ones).
inline constexpr double maximumTemplateYaw = 40;
// The same for a head raised or lowered: past 25 degrees the chin or the
// forehead hides part of the face the selfie shows.
inline constexpr double maximumTemplatePitch = 25;
// Roll needs no limit: a tilt in the image plane is a rotation the warp
// reproduces exactly.

// Why a template with this pose cannot take a frontal selfie ("turned 41.2°
// sideways, more than 40°"); nothing when it can.
std::optional<QString> templatePoseProblem(const HeadPose& pose);

} // namespace vornel::engine
