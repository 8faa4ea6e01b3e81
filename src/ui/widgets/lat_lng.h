// A place on the earth as the world map takes it, in degrees. Plain data; any thread.
#pragma once

namespace zephyn::kit {

struct LatLng {
    double latitude;
    double longitude;
};

}  // namespace zephyn::kit
