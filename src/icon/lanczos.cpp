#include "icon/lanczos.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tessaro::icon {
namespace {

constexpr double kLobes = 3.0;

double sinc(double x) {
    if (x == 0.0) return 1.0;
    double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double lanczos3(double x) {
    x = std::fabs(x);
    return x < kLobes ? sinc(x) * sinc(x / kLobes) : 0.0;
}

// The source samples and normalised weights behind each target sample of one axis.
struct Taps {
    std::vector<std::uint32_t> first;  // first source index per target index
    std::vector<std::uint32_t> count;
    std::vector<std::uint32_t> offset;  // into weights
    std::vector<float> weights;
};

Taps make_taps(std::uint32_t source_len, std::uint32_t target_len) {
    double factor = static_cast<double>(target_len) / source_len;
    double scale = std::max(1.0 / factor, 1.0);
    double support = kLobes * scale;
    Taps taps;
    taps.first.resize(target_len);
    taps.count.resize(target_len);
    taps.offset.resize(target_len);
    std::vector<double> row;
    for (std::uint32_t t = 0; t < target_len; ++t) {
        // The target sample's centre in source coordinates, pixel centres at +0.5.
        double centre = (t + 0.5) / factor;
        auto start = static_cast<std::int64_t>(std::max(centre - support + 0.5, 0.0));
        auto stop = static_cast<std::int64_t>(std::min(centre + support + 0.5, static_cast<double>(source_len)));
        if (stop <= start) {  // rounding at the very edge: take the nearest sample
            start = std::min<std::int64_t>(static_cast<std::int64_t>(centre), source_len - 1);
            stop = start + 1;
        }
        row.clear();
        double sum = 0.0;
        for (std::int64_t s = start; s < stop; ++s) {
            double w = lanczos3((static_cast<double>(s) - centre + 0.5) / scale);
            row.push_back(w);
            sum += w;
        }
        if (sum == 0.0) sum = 1.0;
        taps.first[t] = static_cast<std::uint32_t>(start);
        taps.count[t] = static_cast<std::uint32_t>(stop - start);
        taps.offset[t] = static_cast<std::uint32_t>(taps.weights.size());
        for (double w : row) taps.weights.push_back(static_cast<float>(w / sum));
    }
    return taps;
}

// Pixels as floats: colour 0..255 (not premultiplied) and alpha 0..1.
struct Plane {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> values;
    float* at(std::uint32_t x, std::uint32_t y) { return values.data() + (std::size_t{y} * width + x) * 4; }
    const float* at(std::uint32_t x, std::uint32_t y) const {
        return values.data() + (std::size_t{y} * width + x) * 4;
    }
};

// Turns alpha-weighted sums back into a pixel, kept within range between the passes too.
void finish(const float sums[4], float* out) {
    float alpha = sums[3];
    for (int c = 0; c < 3; ++c) {
        float value = std::fabs(alpha) < 1e-12f ? 0.0f : sums[c] / alpha;
        out[c] = std::clamp(value, 0.0f, 255.0f);
    }
    out[3] = std::clamp(alpha, 0.0f, 1.0f);
}

Plane resize_rows(const Plane& in, std::uint32_t width) {
    Taps taps = make_taps(in.width, width);
    Plane out{width, in.height, std::vector<float>(std::size_t{width} * in.height * 4)};
    for (std::uint32_t y = 0; y < in.height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            float sums[4] = {0, 0, 0, 0};
            const float* w = taps.weights.data() + taps.offset[x];
            for (std::uint32_t i = 0; i < taps.count[x]; ++i) {
                const float* p = in.at(taps.first[x] + i, y);
                float wa = w[i] * p[3];
                sums[0] += wa * p[0];
                sums[1] += wa * p[1];
                sums[2] += wa * p[2];
                sums[3] += wa;
            }
            finish(sums, out.at(x, y));
        }
    }
    return out;
}

Plane resize_columns(const Plane& in, std::uint32_t height) {
    Taps taps = make_taps(in.height, height);
    Plane out{in.width, height, std::vector<float>(std::size_t{in.width} * height * 4)};
    std::vector<float> sums(std::size_t{in.width} * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        const float* w = taps.weights.data() + taps.offset[y];
        for (std::uint32_t i = 0; i < taps.count[y]; ++i) {
            const float* row = in.at(0, taps.first[y] + i);
            for (std::uint32_t x = 0; x < in.width; ++x) {
                const float* p = row + std::size_t{x} * 4;
                float wa = w[i] * p[3];
                float* s = sums.data() + std::size_t{x} * 4;
                s[0] += wa * p[0];
                s[1] += wa * p[1];
                s[2] += wa * p[2];
                s[3] += wa;
            }
        }
        for (std::uint32_t x = 0; x < in.width; ++x) finish(sums.data() + std::size_t{x} * 4, out.at(x, y));
    }
    return out;
}

std::uint8_t to_byte(float value) { return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 255.0f))); }

}  // namespace

Result<Image> resize_lanczos3(const Image& source, std::uint32_t width, std::uint32_t height) {
    if (source.width == 0 || source.height == 0 || width == 0 || height == 0) return fail("cannot resize an empty image");
    if (source.width == width && source.height == height) return source;

    Plane plane{source.width, source.height, std::vector<float>(source.pixels.size())};
    for (std::size_t i = 0; i < source.pixels.size(); i += 4) {
        plane.values[i] = source.pixels[i];
        plane.values[i + 1] = source.pixels[i + 1];
        plane.values[i + 2] = source.pixels[i + 2];
        plane.values[i + 3] = source.pixels[i + 3] / 255.0f;
    }
    // Values are clamped between the passes, so the order shows in the result. Like ImageMagick,
    // resize the rows first only when the width grows relatively more than the height.
    bool rows_first = std::uint64_t{width} * source.height > std::uint64_t{height} * source.width;
    Plane result = rows_first ? resize_columns(resize_rows(plane, width), height)
                              : resize_rows(resize_columns(plane, height), width);

    Image image = Image::blank(width, height);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = to_byte(result.values[i]);
        image.pixels[i + 1] = to_byte(result.values[i + 1]);
        image.pixels[i + 2] = to_byte(result.values[i + 2]);
        image.pixels[i + 3] = to_byte(result.values[i + 3] * 255.0f);
    }
    return image;
}

}  // namespace tessaro::icon
