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

// Turns alpha-weighted sums back into a pixel, kept within range between the passes too.
void finish(const float sums[4], float* out) {
    float alpha = sums[3];
    for (int c = 0; c < 3; ++c) {
        float value = std::fabs(alpha) < 1e-12f ? 0.0f : sums[c] / alpha;
        out[c] = std::clamp(value, 0.0f, 255.0f);
    }
    out[3] = std::clamp(alpha, 0.0f, 1.0f);
}

// One source row as floats: colour 0..255 (not premultiplied) and alpha 0..1.
void load_row(const ImageView& source, std::uint32_t y, std::vector<float>& out) {
    const std::uint8_t* p = source.row(y);
    for (std::size_t i = 0; i < std::size_t{source.width} * 4; i += 4) {
        out[i] = p[i];
        out[i + 1] = p[i + 1];
        out[i + 2] = p[i + 2];
        out[i + 3] = p[i + 3] / 255.0f;
    }
}

// One row resized along x (the row pass).
void resize_row(const float* in, const Taps& taps, std::uint32_t width, float* out) {
    for (std::uint32_t x = 0; x < width; ++x) {
        float sums[4] = {0, 0, 0, 0};
        const float* w = taps.weights.data() + taps.offset[x];
        for (std::uint32_t i = 0; i < taps.count[x]; ++i) {
            const float* p = in + std::size_t{taps.first[x] + i} * 4;
            float wa = w[i] * p[3];
            sums[0] += wa * p[0];
            sums[1] += wa * p[1];
            sums[2] += wa * p[2];
            sums[3] += wa;
        }
        finish(sums, out + std::size_t{x} * 4);
    }
}

// One output row of the column pass, from the rows that its taps name (in tap order).
template <class RowAt>
void resize_column(const RowAt& row_at, const Taps& taps, std::uint32_t y, std::uint32_t width,
                   std::vector<float>& sums, float* out) {
    std::fill(sums.begin(), sums.end(), 0.0f);
    const float* w = taps.weights.data() + taps.offset[y];
    for (std::uint32_t i = 0; i < taps.count[y]; ++i) {
        const float* row = row_at(taps.first[y] + i);
        for (std::uint32_t x = 0; x < width; ++x) {
            const float* p = row + std::size_t{x} * 4;
            float wa = w[i] * p[3];
            float* s = sums.data() + std::size_t{x} * 4;
            s[0] += wa * p[0];
            s[1] += wa * p[1];
            s[2] += wa * p[2];
            s[3] += wa;
        }
    }
    for (std::uint32_t x = 0; x < width; ++x) finish(sums.data() + std::size_t{x} * 4, out + std::size_t{x} * 4);
}

std::uint8_t to_byte(float value) { return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 255.0f))); }

void store_row(const float* values, std::uint32_t width, std::uint8_t* out) {
    for (std::size_t i = 0; i < std::size_t{width} * 4; i += 4) {
        out[i] = to_byte(values[i]);
        out[i + 1] = to_byte(values[i + 1]);
        out[i + 2] = to_byte(values[i + 2]);
        out[i + 3] = to_byte(values[i + 3] * 255.0f);
    }
}

}  // namespace

Status resize_lanczos3_into(const ImageView& source, const ImageSpan& target) {
    if (source.width == 0 || source.height == 0 || target.width == 0 || target.height == 0)
        return fail("cannot resize an empty image");
    if (source.width == target.width && source.height == target.height) {
        for (std::uint32_t y = 0; y < source.height; ++y)
            std::copy_n(source.row(y), std::size_t{source.width} * 4, target.row(y));
        return {};
    }
    // Values are clamped between the passes, so the order shows in the result. Like ImageMagick,
    // resize the rows first only when the width grows relatively more than the height. Either way
    // only a band of float rows is held, never a float copy of the whole picture.
    Taps across = make_taps(source.width, target.width);
    Taps down = make_taps(source.height, target.height);
    bool rows_first = std::uint64_t{target.width} * source.height > std::uint64_t{target.height} * source.width;
    std::vector<float> out(std::size_t{target.width} * 4);
    if (rows_first) {
        // The source rows resized along x, kept in a ring as wide as the longest column of taps.
        std::uint32_t band = *std::max_element(down.count.begin(), down.count.end());
        std::vector<float> ring(std::size_t{band} * target.width * 4);
        std::vector<std::int64_t> held(band, -1);
        std::vector<float> source_row(std::size_t{source.width} * 4);
        auto row_at = [&](std::uint32_t y) -> const float* {
            float* slot = ring.data() + std::size_t{y % band} * target.width * 4;
            if (held[y % band] != y) {
                load_row(source, y, source_row);
                resize_row(source_row.data(), across, target.width, slot);
                held[y % band] = y;
            }
            return slot;
        };
        std::vector<float> sums(std::size_t{target.width} * 4);
        for (std::uint32_t y = 0; y < target.height; ++y) {
            resize_column(row_at, down, y, target.width, sums, out.data());
            store_row(out.data(), target.width, target.row(y));
        }
    } else {
        // Each output row: the source rows its taps name, as floats one at a time, summed down, then across.
        std::vector<float> loaded(std::size_t{source.width} * 4);
        auto row_at = [&](std::uint32_t y) -> const float* {
            load_row(source, y, loaded);  // used up before the next row is asked for
            return loaded.data();
        };
        std::vector<float> column(std::size_t{source.width} * 4);
        std::vector<float> sums(std::size_t{source.width} * 4);
        for (std::uint32_t y = 0; y < target.height; ++y) {
            resize_column(row_at, down, y, source.width, sums, column.data());
            resize_row(column.data(), across, target.width, out.data());
            store_row(out.data(), target.width, target.row(y));
        }
    }
    return {};
}

Result<Image> resize_lanczos3(const Image& source, std::uint32_t width, std::uint32_t height) {
    if (source.width == 0 || source.height == 0 || width == 0 || height == 0) return fail("cannot resize an empty image");
    Image image = Image::blank(width, height);
    if (auto done = resize_lanczos3_into(ImageView::of(source), ImageSpan::of(image)); !done) return fail(done.error());
    return image;
}

}  // namespace tessaro::icon
