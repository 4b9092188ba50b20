// Override texts and metadata scripts come from command lines and projects.
// The input's lines are added as overrides (one at a time and as a list) and
// applied to a collection holding every kind of setting; the whole input is
// also read as a metadata script. Every result is printed, compared, stored
// and fetched back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "../qd_text_parser/fuzz_common.h"
#include "qd_tile_cache/image_cache_setting.h"

namespace {

ImageCacheSetting overridable(ImageCacheSetting s)
{
    s.set_is_overridable(true);
    return s;
}

ImageCacheObjectSettings make_collection()
{
    ImageCacheObjectSettings s(0xD00D4242u, "canvas");
    CoreVector<CoreString> texts;
    texts.add("a");
    texts.add("bc");
    CoreVector<int> sixteen;
    for (int i = 0; i < 16; ++i) sixteen.add(i);
    s.store("settings.tile_size", overridable(ImageCacheSetting(16)));
    s.store("settings.region", overridable(ImageCacheSetting(RUzuzVec4<int>(0, 0, 8, 8))));
    s.store("f", overridable(ImageCacheSetting(1.5f)));
    s.store("d", overridable(ImageCacheSetting(2.5)));
    s.store("b", overridable(ImageCacheSetting(true)));
    s.store("l", overridable(ImageCacheSetting(5LL)));
    s.store("t", overridable(ImageCacheSetting(0ull, int(ImageCacheSetting::TYPE_TIME))));
    s.store("s", overridable(ImageCacheSetting("text")));
    s.store("sa", overridable(ImageCacheSetting(texts)));
    s.store("v3", overridable(ImageCacheSetting(RUzuzVec3<float>(1, 2, 3))));
    s.store("v3d", overridable(ImageCacheSetting(RUzuzVec3<double>(1, 2, 3))));
    s.store("m", overridable(ImageCacheSetting(sixteen)));
    s.store("n", overridable(ImageCacheSetting()));
    s.store("fixed", ImageCacheSetting(3));
    return s;
}

void exercise(const ImageCacheObjectSettings& s)
{
    s.print(false);
    for (auto it = s.begin(); it != s.end(); ++it) {
        const ImageCacheSetting& v = it.get_value();
        int i;
        long l;
        float f;
        double d;
        bool b;
        CoreString text;
        CoreArray<CoreString> texts;
        RUzuzMatrix4x4<float> mf;
        RUzuzMatrix4x4<double> md;
        RUzuzVec4<int> v4;
        v.get_value(i);
        v.get_value(l);
        v.get_value(f);
        v.get_value(d);
        v.get_value(b);
        v.get_value(text);
        v.get_value(texts);
        v.get_value(mf);
        v.get_value(md);
        v.get_value(v4);
        const ImageCacheSetting copy(v);
        if (copy != v) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    static FILE* s_null = std::freopen("/dev/null", "w", stdout);
    (void)s_null;
    if (size > 1 << 20) return 0;
    const CoreString text(reinterpret_cast<const char*>(data), static_cast<int>(size));

    // Overrides, one line at a time and as a list.
    const CoreVector<CoreString> lines = text.split(CoreBasicString("\n"));
    ImageCacheSettingOverrides one, list;
    for (const CoreString& line : lines) one.add(line);
    list.add(lines);
    for (ImageCacheSettingOverrides* overrides : {&one, &list}) {
        ImageCacheObjectSettings s = make_collection();
        const ImageCacheObjectSettings before(s);
        overrides->apply(s);
        overrides->apply(s);
        overrides->print();
        exercise(s);
        s.is_match(before);
        before.is_match(s);
    }

    // The whole input as a metadata script.
    ImageCacheMetadata metadata;
    metadata.add_metadata_script(text);
    metadata.print();
    metadata.get_size();
    ImageCacheObjectSettings stored(0, "canvas");
    metadata.store_settings("metadata", stored);
    exercise(stored);
    ImageCacheMetadata back;
    back.fetch_settings("metadata", stored);
    // Same entries (the dense form's order may differ between the tables).
    if (back.get_count() != metadata.get_count()) std::abort();
    for (auto it = metadata.get_table().begin(); it != metadata.get_table().end(); ++it) {
        const ImageCacheSetting* found = back.get_table().find(it.get_key());
        if (!found || *found != it.get_value()) std::abort();
    }
    (void)(back == metadata);
    for (const ImageCacheSettingOverrides* overrides : {&one, &list}) {
        ImageCacheSettingOverrides copy(*overrides);
        ImageCacheObjectSettings all(0, "metadata");
        metadata.store_settings("", all);
        for (auto it = all.begin(); it != all.end(); ++it) it.get_value().set_is_overridable(true);
        copy.apply(all);
        exercise(all);
    }
    return 0;
}
