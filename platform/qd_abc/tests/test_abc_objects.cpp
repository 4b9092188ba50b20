// The user layer: archives, objects, properties and selectors written and
// read back; instancing; layering; visibility; archive information; the
// factory's refusals; and the quiet policy.

#include <gtest/gtest.h>

#include <fstream>

#include "qd_abc/alembic.h"
#include "qd_abc/ogawa.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"

using namespace qd_abc::Abc;
using qd_abc::AbcCoreFactory::IFactory;
using qd_abc::AbcCoreOgawa::ReadArchive;
using qd_abc::AbcCoreOgawa::WriteArchive;
namespace AbcGeom = qd_abc::AbcGeom;
namespace Util = qd_abc::Util;

namespace {

// These are named objects and not literals because set takes the address of the value. Tests pass
// &ONE or &FIVE where a property is written without a helper.
const int32_t ZERO = 0, ONE = 1, FIVE = 5;

class AbcObjects : public CoreTempFolderTest {
protected:
    // Opens a file that a test wrote under the same bare name. A new factory is built for each
    // call, so a policy set for one archive doesn't reach the next. With the default quiet policy
    // a failure comes back as an invalid archive with its text in getErrorLog, which is what most
    // callers check; kThrowPolicy is passed where an exception is expected.
    IArchive open(const std::string& name, ErrorHandler::Policy policy = ErrorHandler::kQuietNoopPolicy) {
        IFactory factory;
        factory.setPolicy(policy);
        return factory.getArchive(temp_path(name));
    }
};

MetaData meta(std::initializer_list<std::pair<std::string, std::string>> pairs) {
    MetaData m;
    for (const auto& [k, v] : pairs) m.set(k, v);
    return m;
}

// Writes one int32 sample and lets the property go on return. The value must be an int32_t, since
// it is passed by address and read with the size of the declared type. The sampling is an index as
// returned by addTimeSampling; 0 is used where a test doesn't care about times.
void int_property(const OObject& object, const std::string& name, int32_t value, uint32_t sampling = 0) {
    OScalarProperty p(object.getProperties(), name, DataType(Util::kInt32POD), sampling);
    p.set(&value);
}

// Gives -999 when the property is absent or isn't a scalar int32, so a failed lookup shows up as a
// wrong number in the caller's EXPECT_EQ. No test here writes -999, so it can't be taken for a
// stored value.
int32_t int_value(const IObject& object, const std::string& name, const ISampleSelector& at = ISampleSelector()) {
    IInt32Property p(object.getProperties(), name);
    return p.valid() ? p.getValue(at) : -999;
}

}  // namespace

// Writing is done in a block of its own: the file is complete once the archive and the handles
// made from it are gone, and that has to happen before open reads it. The other tests here follow
// the same pattern.
TEST_F(AbcObjects, ObjectsPropertiesAndSelectors) {
    {
        OArchive archive(WriteArchive(), temp_path("a.abc"), meta({{"k", "v"}}));
        // Step 0.5 starting at 1, so sample i lies at 1 + 0.5 * i. The three samplings get the
        // indices 1, 2 and 3, which the table of cases further down relies on.
        const uint32_t uniform = archive.addTimeSampling(TimeSampling(0.5, 1.0));
        // Two samples in each cycle of length 1, at offsets 0 and 0.25. Sample 3 is the second one
        // of the second cycle: 1 + 0.25 = 1.25.
        const uint32_t cyclic = archive.addTimeSampling(TimeSampling(TimeSamplingType(2, 1.0), {0.0, 0.25}));
        // The time 2 is given twice on purpose of the lookup below: floor and ceil must pick
        // different samples when two share one time.
        const uint32_t acyclic = archive.addTimeSampling(TimeSampling(TimeSamplingType(TimeSamplingType::kAcyclic), {0, 2, 2, 5}));
        // A sampling equal to one already added gets the existing index back, so the archive
        // doesn't grow a duplicate and the later indices stay as they are.
        EXPECT_EQ(archive.addTimeSampling(TimeSampling(0.5, 1.0)), uniform);
        OObject a(archive.getTop(), "a", meta({{"schema", "A"}}));
        OObject b(a, "b");
        OObject c(b, "c");
        // Each sample's value is its own index, so the number read back says directly which sample
        // a selector chose. The property name carries the sampling index: t1, t2 and t3.
        for (uint32_t s : {uniform, cyclic, acyclic}) {
            OScalarProperty p(c.getProperties(), "t" + std::to_string(s), DataType(Util::kInt32POD), s);
            for (int32_t i = 0; i < 4; ++i) p.set(&i);
        }
        OCompoundProperty arb(c.getProperties(), "arb", meta({{"m", "1"}}));
        OArrayProperty names(arb, "names", DataType(Util::kStringPOD));
        // The empty string is the last element, so the read below also checks that it is kept as
        // an element and not dropped.
        std::string texts[2] = {"x", ""};
        names.set(ArraySample(texts, DataType(Util::kStringPOD), Dimensions(2)));
    }
    IArchive archive = open("a.abc");
    ASSERT_TRUE(archive.valid()) << archive.getErrorLog();
    EXPECT_EQ(archive.getMetaData().get("k"), "v");
    IObject top = archive.getTop();
    ASSERT_EQ(top.getNumChildren(), 1u);
    EXPECT_EQ(top.getChildHeader(size_t(0))->getName(), "a");
    EXPECT_EQ(top.getChildHeader("absent"), nullptr);
    // An index past the end gives null, as an unknown name does, and doesn't throw.
    EXPECT_EQ(top.getChildHeader(size_t(5)), nullptr);
    // The path is walked in three steps, once with getChild and twice with the constructor that
    // takes a parent and a name; both ways must lead to the same kind of object.
    IObject c = IObject(IObject(top.getChild("a"), "b"), "c");
    ASSERT_TRUE(c.valid());
    EXPECT_EQ(c.getFullName(), "/a/b/c");
    EXPECT_EQ(c.getParent().getParent().getMetaData().get("schema"), "A");
    // The top object is where a walk up through getParent ends: its parent is an invalid object,
    // not an error.
    EXPECT_FALSE(top.getParent().valid());
    // A missing child gives an invalid object that keeps the reason in its own log, so the cause
    // can be read from the object at hand.
    IObject missing(top, "nope");
    EXPECT_FALSE(missing.valid());
    EXPECT_NE(missing.getErrorLog().find("no child named \"nope\""), std::string::npos);
    // Times: uniform 1, 1.5, 2, 2.5; cyclic 0, .25, 1, 1.25; acyclic 0, 2, 2, 5.
    struct Case {
        uint32_t sampling;
        ISampleSelector selector;
        int32_t value;
    };
    // Times between samples: 1.7 lies between 1.5 (sample 1) and 2 (sample 2), so floor gives 1,
    // ceil gives 2, and the default picks the nearer, 1. Cyclic 1.2 is nearest to 1.25, sample 3.
    // Times and indices outside the range are clamped to the first or last sample. At the doubled
    // time 2 floor gives the later sample, 2, and ceil the earlier, 1. Acyclic 4 is nearer to 5
    // than to 2, hence 3.
    const Case cases[] = {
        {1, ISampleSelector(1.5), 1},
        {1, ISampleSelector(1.7, ISampleSelector::kFloorIndex), 1},
        {1, ISampleSelector(1.7, ISampleSelector::kCeilIndex), 2},
        {1, ISampleSelector(1.7), 1},
        {1, ISampleSelector(-10.0), 0},
        {1, ISampleSelector(99.0), 3},
        {1, ISampleSelector(index_t(-3)), 0},
        {1, ISampleSelector(index_t(7)), 3},
        {2, ISampleSelector(1.2), 3},
        {2, ISampleSelector(0.2, ISampleSelector::kFloorIndex), 0},
        {3, ISampleSelector(2.0, ISampleSelector::kFloorIndex), 2},
        {3, ISampleSelector(2.0, ISampleSelector::kCeilIndex), 1},
        {3, ISampleSelector(4.0), 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.sampling) + " at " + std::to_string(k.selector.getRequestedTime()));
        EXPECT_EQ(int_value(c, "t" + std::to_string(k.sampling), k.selector), k.value);
    }
    ICompoundProperty arb(c.getProperties(), "arb");
    EXPECT_EQ(arb.getHeader().getMetaData().get("m"), "1");
    IStringArrayProperty names(arb, "names");
    EXPECT_EQ(names.getValues(), (std::vector<std::string>{"x", ""}));
    // t1 holds int32 samples. A typed property of another type is refused when it is made; the
    // values aren't converted.
    IFloatProperty wrong_type(c.getProperties(), "t1");
    EXPECT_FALSE(wrong_type.valid());
    EXPECT_FALSE(IScalarProperty(c.getProperties(), "absent").valid());
}

// The first file goes through the user layer and holds a working instance. The second holds a
// chain of instances and three kinds of broken ones. Instances are resolved on reading, so the bad
// ones show up when the object is looked up, not when the archive is opened.
TEST_F(AbcObjects, Instances) {
    {
        OArchive archive(WriteArchive(), temp_path("a.abc"));
        OObject source(archive.getTop(), "source", meta({{"schema", "S"}}));
        OObject inner(source, "inner");
        int_property(inner, "v", 42);
        OObject group(archive.getTop(), "group");
        // Stores a reference under the group and not a copy: /group/inst shows the contents of
        // /source under its own path.
        group.addChildInstance(source, "inst");
        OObject other(archive.getTop(), "other");
        EXPECT_THROW(other.addChildInstance(OObject(), "bad"), Util::Exception);  // an invalid target
    }
    // Instances naming a missing source and an ancestor, written by hand
    // through the core layer (the user layer writes only what it can check).
    {
        auto writer = WriteArchive()(temp_path("b.abc"), {});
        auto top = writer->getTop();
        auto source = top->createChild(ObjectHeader("source", ""));
        source->createChild(ObjectHeader("inner", ""));
        // An instance in the file is a plain child whose properties hold a string scalar named
        // .instanceSource with the full path of the source. Nothing checks that path here, which
        // is what lets the broken cases below be written. setSample takes the address of the
        // std::string.
        auto instance = [&](const qd_abc::AbcCoreAbstract::ObjectWriterPtr& parent, const std::string& name,
                            const std::string& path) {
            auto child = parent->createChild(ObjectHeader(name, ""));
            child->getProperties()->createScalarProperty(".instanceSource", {}, DataType(Util::kStringPOD), 0)->setSample(&path);
            return child;
        };
        instance(top, "first", "/source");
        instance(top, "second", "/first");     // an instance of an instance
        instance(top, "missing", "/nowhere");
        auto loop = top->createChild(ObjectHeader("loop", ""));
        instance(loop, "self", "/loop");        // its own ancestor
        instance(top, "ping", "/pong");
        instance(top, "pong", "/ping");         // a cycle of instances
        writer->close();
    }
    IArchive a = open("a.abc");
    IObject inst(IObject(a.getTop(), "group"), "inst");
    ASSERT_TRUE(inst.valid()) << inst.getErrorLog();
    // The object that names the source is both root and descendant; the objects below it are
    // descendants only, as the checks on inner show.
    EXPECT_TRUE(inst.isInstanceRoot());
    EXPECT_TRUE(inst.isInstanceDescendant());
    EXPECT_EQ(inst.getFullName(), "/group/inst");
    EXPECT_EQ(inst.instanceSourcePath(), "/source");
    // Meta data comes from the source: addChildInstance was given none for inst, yet the schema
    // reads as S.
    EXPECT_EQ(inst.getMetaData().get("schema"), "S");
    EXPECT_TRUE(inst.initInstance());
    IObject inner(inst, "inner");
    // Below an instance an object has two paths: the full name follows the way it was reached,
    // /group/inst/inner, while instanceSourcePath tells where its data lies, /source/inner.
    EXPECT_EQ(inner.getFullName(), "/group/inst/inner");
    EXPECT_FALSE(inner.isInstanceRoot());
    EXPECT_TRUE(inner.isInstanceDescendant());
    EXPECT_EQ(inner.instanceSourcePath(), "/source/inner");
    EXPECT_EQ(int_value(inner, "v"), 42);
    IObject plain(a.getTop(), "source");
    EXPECT_FALSE(plain.isInstanceRoot());
    // An object that is no instance gives its own path as source path, so a caller can use the
    // result without asking first whether there is an instance.
    EXPECT_EQ(plain.instanceSourcePath(), "/source");
    // The addChildInstance that threw for an invalid target must leave no half-made child behind.
    EXPECT_EQ(IObject(a.getTop(), "other").getNumChildren(), 0u);

    IArchive b = open("b.abc");
    // second names /first, which is itself an instance of /source. The chain is followed to its
    // end, so the source path is /source and not /first, and the one child is inner.
    IObject second(b.getTop(), "second");
    ASSERT_TRUE(second.valid()) << second.getErrorLog();
    EXPECT_EQ(second.instanceSourcePath(), "/source");
    EXPECT_EQ(second.getNumChildren(), 1u);
    struct Bad {
        std::string parent, name, reason;
    };
    // Each row gives the parent to start from (empty for the top), the child to look up and a part
    // of the expected reason. The three cover a source that isn't there, a source that is an
    // ancestor, which would nest without end, and ping and pong, which name each other and never
    // reach real data.
    const Bad bad[] = {
        {"", "missing", "the source \"/nowhere\" of the instance \"/missing\" is missing"},
        {"loop", "self", "has its ancestor \"/loop\" as source"},
        {"", "ping", "is part of a cycle of instances"},
    };
    for (const Bad& x : bad) {
        SCOPED_TRACE(x.name);
        IObject parent = x.parent.empty() ? b.getTop() : IObject(b.getTop(), x.parent);
        IObject object(parent, x.name);
        EXPECT_FALSE(object.valid());
        EXPECT_NE(object.getErrorLog().find(x.reason), std::string::npos) << object.getErrorLog();
    }
    // The throwing policy throws the same reasons.
    IArchive thrown = open("b.abc", ErrorHandler::kThrowPolicy);
    // The object is given no policy of its own, so the throw also shows that the archive's policy
    // is passed on to objects made from its top.
    EXPECT_THROW(IObject(thrown.getTop(), "ping"), Util::Exception);
}

// Three files layered, the later overriding the earlier: objects added,
// properties overridden, objects and properties pruned and replaced, a
// property that changes kind.
TEST_F(AbcObjects, Layers) {
    {
        // Each of the three archives is written in its own block, so all the files are complete
        // before the factory opens them together.
        OArchive base(WriteArchive(), temp_path("base.abc"));
        OObject a(base.getTop(), "a", meta({{"schema", "A"}, {"from", "base"}}));
        int_property(a, "x", 1);
        int_property(a, "y", 2);
        int_property(a, "kind", 3);
        OObject(a, "child");
        OObject gone(base.getTop(), "gone");
        OObject swapped(base.getTop(), "swapped");
        OObject(swapped, "old");
        // Both files write a compound named arb with different members, so the result tells a
        // merge (two members) from an override (one).
        OCompoundProperty arb(a.getProperties(), "arb");
        int_property(OObject(base.getTop(), "unused"), "z", 0);
        OScalarProperty(arb, "keep", DataType(Util::kInt32POD)).set(&ONE);
    }
    {
        OArchive over(WriteArchive(), temp_path("over.abc"));
        OObject a(over.getTop(), "a", meta({{"from", "over"}}));
        int_property(a, "x", 10);
        OCompoundProperty kind(a.getProperties(), "kind");  // was an int
        // Prune and replace are requested through meta data in the later file. A pruned object
        // vanishes from the result; a replaced one stays but loses what earlier layers put below
        // it.
        OObject(over.getTop(), "gone", meta({{"prune", "1"}}));
        OObject swapped(over.getTop(), "swapped", meta({{"replace", "1"}}));
        // The base has the child "old" here. Without the replace mark both would show; with it
        // "new" is the one child left.
        OObject(swapped, "new");
        OObject(over.getTop(), "added");
        OCompoundProperty arb(a.getProperties(), "arb");
        OScalarProperty(arb, "more", DataType(Util::kInt32POD)).set(&FIVE);
    }
    {
        OArchive last(WriteArchive(), temp_path("last.abc"));
        OObject a(last.getTop(), "a");
        // A property is pruned in the same way as an object, by a mark in its own meta data, so it
        // has to be written with a sample of some value although the result no longer lists it.
        OScalarProperty(a.getProperties(), "y", DataType(Util::kInt32POD), 0, meta({{"prune", "1"}})).set(&ZERO);
    }
    IFactory factory;
    factory.setPolicy(ErrorHandler::kQuietNoopPolicy);
    IFactory::CoreType type;
    // A list with one file is opened as that file alone, so the type reported is kOgawa. Layering
    // starts with two files, which is why later tests name one file twice to get it.
    IArchive single = factory.getArchive(std::vector<std::string>{temp_path("base.abc")}, type);
    EXPECT_EQ(type, IFactory::kOgawa);
    IArchive layered = factory.getArchive({temp_path("base.abc"), temp_path("over.abc"), temp_path("last.abc")}, type);
    EXPECT_EQ(type, IFactory::kLayer);
    ASSERT_TRUE(layered.valid()) << layered.getErrorLog();
    IObject top = layered.getTop();
    std::vector<std::string> children;
    for (size_t i = 0; i < top.getNumChildren(); ++i) children.push_back(top.getChildHeader(i)->getName());
    // Children keep the order of the base, and those new in a later layer follow at the end. Gone
    // is missing, while swapped keeps its place although its contents were replaced.
    EXPECT_EQ(children, (std::vector<std::string>{"a", "swapped", "unused", "added"}));
    IObject a(top, "a");
    // Meta data is merged key by key: "from" is in both files and the later one wins, while
    // "schema" is in the base alone and survives.
    EXPECT_EQ(a.getMetaData().get("from"), "over");
    EXPECT_EQ(a.getMetaData().get("schema"), "A");  // kept from the base
    EXPECT_EQ(int_value(a, "x"), 10);
    EXPECT_EQ(a.getProperties().getPropertyHeader("y"), nullptr);
    ASSERT_NE(a.getProperties().getPropertyHeader("kind"), nullptr);
    EXPECT_TRUE(a.getProperties().getPropertyHeader("kind")->isCompound());
    // The later kind wins, so the header is a compound now, but the change is also noted in the
    // log of the compound reader. The layered archive stays valid; this isn't a failure to open.
    EXPECT_NE(a.getProperties().getPtr()->getErrorLog().find("\"kind\" changes kind"), std::string::npos);
    ICompoundProperty arb(a.getProperties(), "arb");
    EXPECT_EQ(arb.getNumProperties(), 2u);  // merged: keep and more
    // Neither later file mentions child under a, so naming an object again without a replace mark
    // leaves its earlier children alone.
    EXPECT_TRUE(IObject(a, "child").valid());
    IObject swapped(top, "swapped");
    ASSERT_EQ(swapped.getNumChildren(), 1u);
    EXPECT_EQ(swapped.getChildHeader(size_t(0))->getName(), "new");

    // One layer that can't be opened makes the whole archive invalid, and the log names the file.
    // The readable base isn't returned on its own.
    IArchive broken = factory.getArchive({temp_path("base.abc"), temp_path("absent.abc")}, type);
    EXPECT_FALSE(broken.valid());
    EXPECT_NE(broken.getErrorLog().find("absent.abc"), std::string::npos);
}

// The answer comes from the nearest object, starting at the leaf and going up, that has a
// visibility other than deferred. A missing property counts as deferred, and if nothing decides
// before the top, the leaf is visible.
TEST_F(AbcObjects, AncestorVisibility) {
    // root(visible?) / mid / leaf, each case setting some of them.
    struct Case {
        int8_t root, mid, leaf;  // 2: no property
        bool invisible;
    };
    // Stored values are 0 for hidden, 1 for visible and -1 for deferred; 2 isn't stored and marks
    // a level without the property. In row two the leaf defers and mid's 0 hides it. In row three
    // the leaf has nothing, mid's 1 decides, and root's 0 is not reached.
    const Case cases[] = {
        {2, 2, 0, true},   // hidden itself
        {2, 0, -1, true},  // hidden parent, deferred self
        {0, 1, 2, false},  // a visible parent overrides a hidden grandparent
        {-1, 2, 2, false}, // everything deferred
    };
    for (const Case& c : cases) {
        {
            OArchive archive(WriteArchive(), temp_path("v.abc"));
            OObject root(archive.getTop(), "root");
            OObject mid(root, "mid");
            OObject leaf(mid, "leaf");
            // Pointers to the objects are paired with the values so that one loop can write all
            // levels. The property is left out for the value 2, which is a different case from
            // writing a deferred value.
            const std::pair<const OObject*, int8_t> levels[] = {{&root, c.root}, {&mid, c.mid}, {&leaf, c.leaf}};
            for (const auto& [object, value] : levels)
                if (value != 2) AbcGeom::CreateVisibilityProperty(*object).set(&value);
        }
        IArchive archive = open("v.abc");
        IObject leaf(IObject(IObject(archive.getTop(), "root"), "mid"), "leaf");
        EXPECT_EQ(AbcGeom::IsAncestorInvisible(leaf, ISampleSelector(0.0)), c.invisible)
            << int(c.root) << " " << int(c.mid) << " " << int(c.leaf);
        // This lookup concerns the object alone: it is valid just when the leaf has the property
        // itself, whatever its ancestors hold.
        EXPECT_EQ(AbcGeom::GetVisibilityProperty(leaf).valid(), c.leaf != 2);
    }
}

// Runs once with a description and once without, writing the same file again. An empty description
// must not be stored as an empty entry, yet must still read back as an empty string.
TEST_F(AbcObjects, ArchiveInfo) {
    for (const std::string description : {"a description", ""}) {
        {
            OArchive archive = CreateArchiveWithInfo(WriteArchive(), temp_path("i.abc"), "writer 1.0", description,
                                                     ErrorHandler::kQuietNoopPolicy);
            ASSERT_TRUE(archive.valid());
        }
        IArchive archive = open("i.abc");
        std::string app, version, date, user;
        uint32_t api = 0;
        GetArchiveInfo(archive, app, version, api, date, user);
        EXPECT_EQ(app, "writer 1.0");
        EXPECT_EQ(user, description);
        EXPECT_EQ(archive.getMetaData().pairs().size(), description.empty() ? 3u : 4u);  // no empty description
        EXPECT_EQ(version, GetLibraryVersion());
        EXPECT_EQ(api, uint32_t(GetLibraryVersionNumber()));
        EXPECT_EQ(date.size(), 24u) << date;  // "Tue Dec 29 16:00:00 2026", no line end
        EXPECT_EQ(date.find('\n'), std::string::npos);
    }
}

TEST_F(AbcObjects, FactoryRefusals) {
    // These eight bytes are the signature that opens an HDF5 file. Nothing follows them, so the
    // file has to be recognised by its first bytes and not by its content.
    ASSERT_TRUE(write_file(temp_path("h5.abc"), std::string("\x89HDF\r\n\x1a\n", 8)));
    ASSERT_TRUE(write_file(temp_path("empty.abc"), ""));
    ASSERT_TRUE(write_file(temp_path("text.abc"), "plain text, not an archive\n"));
    struct Case {
        const char* file;
        IFactory::CoreType type;
        const char* text;
    };
    // The type is reported even when the archive is refused: kHDF5 for a recognised but
    // unsupported file, and kUnknown for the rest. Empty and text files get the same reason, while
    // a missing one is told apart as a file that can't be opened.
    const Case cases[] = {
        {"h5.abc", IFactory::kHDF5, "HDF5 archives are not supported; convert the file to Ogawa"},
        {"empty.abc", IFactory::kUnknown, "not an Ogawa archive"},
        {"text.abc", IFactory::kUnknown, "not an Ogawa archive"},
        {"missing.abc", IFactory::kUnknown, "cannot open"},
    };
    IFactory factory;
    factory.setPolicy(ErrorHandler::kQuietNoopPolicy);
    // Both settings stay on the factory for the good archive opened at the end, so that read also
    // shows that 0 streams and no sample cache still give a valid archive.
    factory.setOgawaNumStreams(0);
    factory.setSampleCache(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        IFactory::CoreType type;
        IArchive archive = factory.getArchive(temp_path(c.file), type);
        EXPECT_FALSE(archive.valid());
        EXPECT_EQ(type, c.type);
        EXPECT_NE(archive.getErrorLog().find(c.text), std::string::npos) << archive.getErrorLog();
        // Asking an invalid archive for its top is allowed and gives an invalid object, so callers
        // may check at the end of a chain.
        EXPECT_FALSE(archive.getTop().valid());
    }
    { OArchive archive(WriteArchive(), temp_path("ok.abc")); }
    // Changes just the type that is reported. The file is still read as Ogawa, which is why the
    // archive is valid although kHDF5 archives are refused above.
    factory.setReportOgawaAsHDF5(true);
    IFactory::CoreType type;
    IArchive archive = factory.getArchive(temp_path("ok.abc"), type);
    EXPECT_EQ(type, IFactory::kHDF5);
    EXPECT_TRUE(archive.valid());
}

// A written archive completes when the last of the archive and what was
// written through it lets go.
TEST_F(AbcObjects, SharedWriterCompletesAtTheLastCopy) {
    const std::string path = temp_path("late.abc");
    OObject kept;
    {
        OArchive archive(WriteArchive(), path);
        kept = OObject(archive.getTop(), "kept");
        // The archive handle lets go first, but kept still holds what was opened through it, so
        // the file isn't completed yet.
        archive.reset();
    }
    // Writing through the object still works after the archive handle is gone, and the property
    // ends up in the same file.
    int_property(kept, "late", 5);
    // This is the last holder. It has to go before the file is opened, since the file is completed
    // at this point.
    kept.reset();
    IArchive archive = open("late.abc");
    ASSERT_TRUE(archive.valid()) << archive.getErrorLog();
    EXPECT_EQ(int_value(IObject(archive.getTop(), "kept"), "late"), 5);
}

TEST_F(AbcObjects, StoredBooleanBytesReadAsBools) {
    // Bytes other than 0 and 1 in boolean samples (a broken or foreign
    // writer) read as true, not as a bool holding another value.
    const uint8_t scalar_bytes[] = {33, 0, 255};
    const uint8_t array_bytes[] = {0, 2, 1, 128};
    {
        OArchive archive(WriteArchive(), temp_path("b.abc"));
        // The object is a temporary that dies at the end of this statement; the compound taken
        // from it is enough to go on writing.
        OCompoundProperty props = OObject(archive.getTop(), "o").getProperties();
        OScalarProperty flag(props, "flag", DataType(Util::kBooleanPOD));
        for (const uint8_t& b : scalar_bytes) flag.set(&b);
        // Skips the leading 0, so the two elements are 2 and 1: one byte that has to be changed on
        // reading and one that is right already.
        OScalarProperty(props, "pair", DataType(Util::kBooleanPOD, 2)).set(array_bytes + 1);
        OArrayProperty(props, "flags", DataType(Util::kBooleanPOD))
            .set(ArraySample(array_bytes, DataType(Util::kBooleanPOD), Dimensions(4)));
    }
    IArchive archive = open("b.abc");
    ICompoundProperty props = IObject(archive.getTop(), "o").getProperties();
    IBoolProperty flag(props, "flag");
    const bool expected[] = {true, false, true};
    for (index_t i = 0; i < 3; ++i) {
        // The byte starts as 7, which is neither expected result, so a read that left it untouched
        // would be noticed. For sample 0 the stored 33 has to arrive as 1, even through the
        // untyped property.
        uint8_t raw = 7;
        IScalarProperty(props, "flag").get(&raw, ISampleSelector(i));
        EXPECT_EQ(raw, expected[i] ? 1 : 0) << i;
        EXPECT_EQ(flag.getValue(ISampleSelector(i)), expected[i]) << i;
    }
    uint8_t pair[2] = {7, 7};
    IScalarProperty(props, "pair").get(pair);
    EXPECT_EQ(pair[0], 1);
    EXPECT_EQ(pair[1], 1);
    ArraySamplePtr sample;
    IArrayProperty(props, "flags").get(sample);
    ASSERT_TRUE(sample);
    const uint8_t* read = static_cast<const uint8_t*>(sample->getData());
    // The stored 0, 2, 1, 128 become 0, 1, 1, 1. The bytes are examined as uint8_t, because
    // looking at them as bool could hide a value other than 0 and 1.
    EXPECT_EQ(std::vector<uint8_t>(read, read + 4), (std::vector<uint8_t>{0, 1, 1, 1}));
    EXPECT_EQ(ITypedArrayProperty<BooleanTPTraits>(props, "flags").getValues(), (std::vector<bool>{false, true, true, true}));
    uint8_t into[4] = {7, 7, 7, 7};
    // Reading into the caller's memory goes another way than get, so the same conversion is
    // checked there too.
    EXPECT_TRUE(IArrayProperty(props, "flags").getInto([&](const Dimensions&, size_t) { return into; }));
    EXPECT_EQ(std::vector<uint8_t>(into, into + 4), (std::vector<uint8_t>{0, 1, 1, 1}));
}

// A sample read into the caller's memory has the dimensions and bytes get
// gives; strings and refused samples are not read, and a failure goes to
// the handler under get's context.
TEST_F(AbcObjects, ArraySamplesReadIntoTheCallersMemoryAsGetReadsThem) {
    // One element is three floats, 12 bytes. Dimensions count elements and not floats, so sizes in
    // bytes below are the element count times 12.
    const DataType v3f(Util::kFloat32POD, 3);
    {
        OArchive archive(WriteArchive(), temp_path("into.abc"));
        OCompoundProperty props = OObject(archive.getTop(), "o").getProperties();
        OArrayProperty points(props, "points", v3f);
        // Eighteen floats make six points, enough for the largest sample, the 2 by 3 grid. All
        // samples start at the same data, and the values are multiples of 0.5, which a float holds
        // exactly.
        std::vector<float> values(18);
        for (size_t i = 0; i < values.size(); ++i) values[i] = 0.5f * float(i) - 3.0f;
        Dimensions grid;
        // The rank is set before the entries are filled in, so that both of them exist when they
        // are assigned.
        grid.setRank(2);
        grid[0] = 2, grid[1] = 3;
        // Gives samples 0 to 3 with 0, 2, 5 and 6 points; the last has two dimensions, so a reader
        // that kept just the element count would be caught.
        for (const Dimensions& dims : {Dimensions(0), Dimensions(2), Dimensions(5), grid})
            points.set(ArraySample(values.data(), v3f, dims));
        const std::vector<std::string> texts = {"a", "bc"};
        OArrayProperty(props, "texts", DataType(Util::kStringPOD))
            .set(ArraySample(texts.data(), DataType(Util::kStringPOD), Dimensions(2)));
    }
    IArchive archive = open("into.abc");
    ICompoundProperty props = IObject(archive.getTop(), "o").getProperties();
    const IArrayProperty points(props, "points");
    ASSERT_TRUE(points.valid());
    // 9 is clamped to the last sample, as get clamps it.
    for (const index_t index : {index_t(0), index_t(1), index_t(2), index_t(3), index_t(9)}) {
        SCOPED_TRACE(index);
        ArraySamplePtr sample;
        points.get(sample, ISampleSelector(index));
        ASSERT_TRUE(sample);
        Dimensions dims;
        std::vector<unsigned char> bytes;
        // getInto hands the callback the dimensions and the size in bytes and reads into the
        // memory it returns. For sample 0 the size is 0 and the pointer may be null, and the call
        // must still succeed.
        ASSERT_TRUE(points.getInto(
            [&](const Dimensions& d, size_t size) -> void* {
                dims = d;
                // The buffer is sized here and filled with 0xEE, so bytes that the read left alone
                // show as a difference from the sample that get returned.
                bytes.assign(size, 0xEE);
                return bytes.data();
            },
            ISampleSelector(index)));
        EXPECT_EQ(dims, sample->getDimensions());
        const auto* expected = static_cast<const unsigned char*>(sample->getData());
        // For the grid this compares 6 * 12 = 72 bytes. The length comes from the sample of get,
        // so a wrong size given to the callback fails as well.
        EXPECT_EQ(bytes, std::vector<unsigned char>(expected, expected + sample->size() * v3f.getNumBytes()));
    }
    int calls = 0;
    const auto refuse = [&](const Dimensions&, size_t) -> void* {
        ++calls;
        return nullptr;
    };
    // A null pointer means refusal when there are bytes to read. The empty sample has none, so the
    // same callback succeeds here and is refused on the next line. It is called both times, which
    // makes the count 2.
    EXPECT_TRUE(points.getInto(refuse, ISampleSelector(index_t(0))));  // nothing to read
    EXPECT_FALSE(points.getInto(refuse, ISampleSelector(index_t(1))));
    EXPECT_EQ(calls, 2);
    // Strings and invalid properties are turned down before the callback runs, so the count stays
    // at 2 and the caller allocates nothing in vain.
    EXPECT_FALSE(IArrayProperty(props, "texts").getInto(refuse));
    EXPECT_FALSE(IArrayProperty().getInto(refuse));
    EXPECT_EQ(calls, 2);
    // Returning null is the caller's choice and not an error, so nothing was logged. This has to
    // be checked before the throwing callback below, which does write to the log.
    EXPECT_TRUE(points.getErrorLog().empty());
    // An exception out of the callback is caught under the quiet policy: getInto gives false, and
    // the text is logged with the same context line as a failing get.
    EXPECT_FALSE(points.getInto([](const Dimensions&, size_t) -> void* { throw Util::Exception("no room"); },
                                ISampleSelector(index_t(1))));
    EXPECT_EQ(points.getErrorLog(), "IArrayProperty::get(\"points\")\nERROR: EXCEPTION:\nno room\n");
}

// An abandoned archive leaves its target as it was, and writes through
// its objects afterwards reach no file.
TEST_F(AbcObjects, AbandonedArchivesLeaveTheTargetAlone) {
    const std::string path = temp_path("kept.abc");
    {
        OArchive first(WriteArchive(), path);
        OObject child(first.getTop(), "first");
    }
    {
        // The target already holds a complete archive from the block above, so opening a second
        // writer on the same path must not destroy it at once.
        OArchive second(WriteArchive(), path, MetaData(), ErrorHandler::kQuietNoopPolicy);
        OObject child(second.getTop(), "second");
        OScalarProperty value(child.getProperties(), "v", DataType(Util::kInt32POD));
        value.set(&FIVE);
        // child and value are still held here and are released after this call, at the end of the
        // block. Their going must not complete the file that was just given up.
        second.abandon();
    }
    const IArchive read = open("kept.abc");
    ASSERT_TRUE(read.valid());
    ASSERT_EQ(read.getTop().getNumChildren(), 1u);
    EXPECT_EQ(read.getTop().getChildHeader(0)->getName(), "first");
}

// A child made from a header of its parent's list is the child made by its
// name: plain objects, an instance and the objects below it, a header
// copied out of the list; and where a file holds two children of one name,
// the second's header gives the first, as its name does.
TEST_F(AbcObjects, ChildrenFromTheirHeadersAreTheChildrenOfTheirNames) {
    {
        OArchive archive(WriteArchive(), temp_path("a.abc"));
        OObject a(archive.getTop(), "a", meta({{"n", "1"}}));
        OObject b(archive.getTop(), "b", meta({{"n", "2"}}));
        OObject c(a, "c", meta({{"n", "3"}}));
        int_property(c, "v", FIVE);
        ASSERT_TRUE(archive.getTop().addChildInstance(a, "i"));
    }
    const IArchive archive = open("a.abc");
    const IObject top = archive.getTop();
    ASSERT_EQ(top.getNumChildren(), 3u);
    // Compares what two handles show and not the handles themselves. A failed ASSERT leaves just
    // this lambda, so the loops below carry on with the next child, and SCOPED_TRACE tells which
    // one it was.
    const auto same = [](const IObject& by_header, const IObject& by_name) {
        ASSERT_TRUE(by_header.valid());
        ASSERT_TRUE(by_name.valid());
        EXPECT_EQ(by_header.getFullName(), by_name.getFullName());
        EXPECT_EQ(by_header.getMetaData(), by_name.getMetaData());
        EXPECT_EQ(by_header.isInstanceRoot(), by_name.isInstanceRoot());
        EXPECT_EQ(by_header.isInstanceDescendant(), by_name.isInstanceDescendant());
        EXPECT_EQ(by_header.instanceSourcePath(), by_name.instanceSourcePath());
        EXPECT_EQ(by_header.getNumChildren(), by_name.getNumChildren());
    };
    for (size_t i = 0; i < top.getNumChildren(); ++i) {
        const ObjectHeader& header = *top.getChildHeader(i);
        SCOPED_TRACE(header.getName());
        const IObject by_header(top, header), by_name(top, header.getName());
        same(by_header, by_name);
        same(top.getChild(i), by_name);
        for (size_t k = 0; k < by_name.getNumChildren(); ++k) {
            // The header is taken from by_header's own list and used with that same object, so
            // below the instance this follows the header way at both levels.
            const ObjectHeader& below = *by_header.getChildHeader(k);
            same(IObject(by_header, below), IObject(by_name, below.getName()));
        }
    }
    const IObject instance(top, *top.getChildHeader("i"));
    EXPECT_TRUE(instance.isInstanceRoot());
    const IObject c(instance, *instance.getChildHeader("c"));
    EXPECT_EQ(c.getFullName(), "/i/c");
    EXPECT_EQ(c.instanceSourcePath(), "/a/c");
    EXPECT_EQ(int_value(c, "v"), FIVE);
    // The copy lies at another address than the entry in the list, so the lookup can't depend on
    // being given the list's own header.
    const ObjectHeader copy = *top.getChildHeader("b");
    same(IObject(top, copy), IObject(top, "b"));

    // b renamed a in the file: the second a is passed over.
    std::string bytes = read_file(temp_path("a.abc"));
    // A child's name is stored after its length, here 1 as four bytes with the low byte first,
    // followed by the letter. The string needs its explicit length because it contains zero bytes.
    const size_t child = bytes.find(std::string("\x01\0\0\0b", 5));
    ASSERT_NE(child, std::string::npos);
    // Position child + 4 is the letter itself. Replacing one byte by one byte keeps the length of
    // the file and every offset in it.
    bytes[child + 4] = 'a';
    ASSERT_TRUE(write_file(temp_path("twice.abc"), bytes));
    const IArchive twice = open("twice.abc");
    const IObject twice_top = twice.getTop();
    ASSERT_EQ(twice_top.getNumChildren(), 3u);
    // The list still shows both children, so the duplicate is visible by index; it is the lookup
    // that settles on the first.
    ASSERT_EQ(twice_top.getChildHeader(1)->getName(), "a");
    const IObject second(twice_top, *twice_top.getChildHeader(1));
    ASSERT_TRUE(second.valid());
    // The meta data and the child count tell the two apart: the first a has n = 1 and the child c,
    // while the renamed one has n = 2 and no child.
    EXPECT_EQ(second.getMetaData().get("n"), "1");
    EXPECT_EQ(second.getNumChildren(), 1u);
}

// Objects and properties hold the readers they read without a count of
// their own: what an object, its compound and its scalars read stays
// readable while any of them is held, in any order the others go (the
// archive first; a child of an instance; a layered archive, whose readers
// are made anew).
TEST_F(AbcObjects, HeldObjectsAndPropertiesReadOnWhenTheirArchiveAndParentsGo) {
    {
        OArchive archive(WriteArchive(), temp_path("a.abc"));
        OObject a(archive.getTop(), "a");
        OObject b(a, "b", meta({{"n", "2"}}));
        int_property(b, "v", FIVE);
        ASSERT_TRUE(archive.getTop().addChildInstance(a, "i"));
    }
    struct Held {
        IObject object;
        ICompoundProperty props;
        IInt32Property value;
    };
    // The archive, the top and the parent are locals or temporaries that are gone once the caller
    // has the result, so the three handles in Held are all that keeps the readers alive.
    const auto hold = [](const IArchive& archive, const std::string& parent) {
        const IObject top = archive.getTop();
        const IObject up(top, parent);
        Held held;
        held.object = IObject(up, *up.getChildHeader("b"));
        held.props = held.object.getProperties();
        held.value = IInt32Property(held.props, "v");
        return held;
    };
    for (const std::string parent : {"a", "i"}) {
        SCOPED_TRACE(parent);
        // The value is held in all three rounds. Round 0 keeps the object beside it, round 1 the
        // compound, and round 2 has the value alone, which is the hardest case as nothing else
        // holds the readers.
        for (int kept = 0; kept < 3; ++kept) {
            SCOPED_TRACE(kept);
            Held held = hold(open("a.abc"), parent);
            // Only the one kept is left.
            if (kept != 0) held.object.reset();
            if (kept != 1) held.props = ICompoundProperty();
            if (kept == 0) {
                EXPECT_EQ(held.object.getFullName(), "/" + parent + "/b");
                EXPECT_EQ(held.object.getMetaData().get("n"), "2");
                // The parent's handle went when hold returned, so it has to be reachable again
                // from the child, and under the path by which the child was reached: /i and not /a
                // for the instance.
                EXPECT_EQ(held.object.getParent().getFullName(), "/" + parent);
                EXPECT_EQ(int_value(held.object, "v"), FIVE);
            }
            if (kept == 1) {
                ASSERT_EQ(held.props.getNumProperties(), 1u);
                EXPECT_EQ(held.props.getPropertyHeader(size_t(0))->getName(), "v");
            }
            ASSERT_TRUE(held.value.valid());
            EXPECT_EQ(held.value.getValue(), FIVE);
        }
    }
    // Through the layering reader, which keeps no readers of its own.
    IFactory factory;
    IFactory::CoreType type = IFactory::kUnknown;
    // The same file is given twice because a list of one isn't layered. The type is checked to be
    // sure that the layering reader is the one tested.
    const IArchive layered = factory.getArchive(std::vector<std::string>{temp_path("a.abc"), temp_path("a.abc")}, type);
    ASSERT_TRUE(layered.valid());
    EXPECT_EQ(type, IFactory::kLayer);
    Held held = hold(layered, "a");
    held.object.reset();
    held.props = ICompoundProperty();
    EXPECT_EQ(held.value.getValue(), FIVE);
}

// A nested compound and an array read from a compound that keeps its
// readers are counted on what holds that compound (the object's state),
// not on the shared readers, and read on alone once the object, its
// compounds and the archive are gone; missing and wrongly kinded names
// still give invalid properties.
TEST_F(AbcObjects, HeldNestedCompoundsAndArraysReadOnWhenTheirObjectGoes) {
    const std::vector<int32_t> values = {3, 1, 4, 1, 5};
    {
        OArchive archive(WriteArchive(), temp_path("n.abc"));
        OObject a(archive.getTop(), "a");
        OCompoundProperty geom(a.getProperties(), ".geom");
        OArrayProperty(geom, "P", DataType(Util::kInt32POD))
            .set(ArraySample(values.data(), DataType(Util::kInt32POD), Dimensions(values.size())));
        OScalarProperty(geom, "s", DataType(Util::kInt32POD)).set(&FIVE);
    }
    for (const bool layered : {false, true}) {
        SCOPED_TRACE(layered);
        IFactory factory;
        IFactory::CoreType type = IFactory::kUnknown;
        IObject object;
        ICompoundProperty geom;
        IInt32ArrayProperty array;
        {
            const IArchive archive = layered ? factory.getArchive(std::vector<std::string>{temp_path("n.abc"), temp_path("n.abc")}, type)
                                             : open("n.abc");
            ASSERT_TRUE(archive.valid());
            // The policy is given explicitly because the layered archive comes from a factory that
            // has none set, and the refused names below are expected to give invalid properties
            // and not exceptions.
            object = IObject(archive.getTop(), "a", ErrorHandler::kQuietNoopPolicy);
            const ICompoundProperty top = object.getProperties();
            geom = ICompoundProperty(top, ".geom");
            array = IInt32ArrayProperty(geom, "P");
            ASSERT_TRUE(geom.valid());
            ASSERT_TRUE(array.valid());
            EXPECT_EQ(geom.getName(), ".geom");
            if (!layered) {
                // One owner: the object's state.
                const std::shared_ptr<void> state = object.getState();
                // owner_before compares the owners of shared pointers and not their addresses.
                // False both ways means one shared count, even though the compound and the state
                // are different objects. The layered case is left out, as its readers are made
                // anew.
                EXPECT_FALSE(geom.getPtr().owner_before(state) || state.owner_before(geom.getPtr()));
                EXPECT_FALSE(top.getPtr().owner_before(state) || state.owner_before(top.getPtr()));
            }
            // Missing names and other kinds are refused as before.
            EXPECT_FALSE(ICompoundProperty(top, "none").valid());
            EXPECT_FALSE(ICompoundProperty(geom, "P").valid());
            EXPECT_FALSE(IArrayProperty(geom, "s").valid());
            EXPECT_FALSE(IArrayProperty(geom, "none").valid());
            EXPECT_TRUE(IScalarProperty(geom, "s").valid());
        }
        // The archive and the compound top went with the block, so after this geom and array are
        // the last holders. Further down geom goes too, and the array must read the same values
        // alone.
        object.reset();
        EXPECT_EQ(array.getValues(), values);
        EXPECT_EQ(array.getNumSamples(), 1u);
        ASSERT_EQ(geom.getNumProperties(), 2u);
        EXPECT_EQ(geom.getPropertyHeader(size_t(0))->getName(), "P");
        geom = ICompoundProperty();
        EXPECT_EQ(array.getValues(), values);
    }
}

// A compound reached again (its object's instance check, then its walk, a
// second lookup, a second object whose group shares it) is read once an
// archive. An object that is no instance is handed one state however it is
// reached (by name, by header, from another top, as a child's parent) and
// reads as before; an instance gets a state of its own at each reach.
TEST_F(AbcObjects, CompoundsAreReadOnceAndObjectsKeepOneState) {
    {
        OArchive archive(WriteArchive(), temp_path("k.abc"));
        OObject a(archive.getTop(), "a");
        int_property(a, "v", ONE);
        OObject b(archive.getTop(), "b");
        int_property(b, "v", FIVE);
        OObject c(a, "c");
        ASSERT_TRUE(archive.getTop().addChildInstance(a, "i"));
    }
    using qd_abc::AbcCoreOgawa::getPropertyHeaderReadCount;
    {
        const IArchive archive = open("k.abc");
        // The counter runs on over all archives, so the test works with differences from a value
        // taken just before the first lookup.
        const uint64_t before = getPropertyHeaderReadCount();
        const IObject a(archive.getTop(), "a");
        ASSERT_TRUE(a.valid()) << a.getErrorLog();
        EXPECT_EQ(getPropertyHeaderReadCount() - before, 1u);  // the instance check
        EXPECT_EQ(int_value(a, "v"), ONE);
        EXPECT_EQ(int_value(IObject(archive.getTop(), "a"), "v"), ONE);
        // Reading the value and looking up a second time needed the headers again, but the count
        // stays at 1: they are kept with the archive.
        EXPECT_EQ(getPropertyHeaderReadCount() - before, 1u);

        const IObject top = archive.getTop();
        const IObject by_header(top, *top.getChildHeader("a"));
        const IObject child(a, "c");
        // Covers two ways to a: by its header from another top, and as the parent of its child.
        // For child the loop takes the parent, for by_header the object itself.
        for (const IObject* same : {&by_header, &child}) {
            const IObject object = same == &child ? child.getParent() : *same;
            EXPECT_EQ(object.getState().get(), a.getState().get());
            EXPECT_EQ(object.getFullName(), "/a");
        }
        EXPECT_EQ(IObject(archive.getTop(), "a").getState().get(), a.getState().get());
        EXPECT_EQ(child.getParent().getParent().getState().get(), top.getState().get());
        EXPECT_EQ(child.getFullName(), "/a/c");
        EXPECT_EQ(child.getArchive().getName(), archive.getName());
        EXPECT_FALSE(a.isInstanceRoot());
        EXPECT_FALSE(a.isInstanceDescendant());
        EXPECT_EQ(a.instanceSourcePath(), "/a");

        const IObject i(top, "i"), again(top, "i");
        ASSERT_TRUE(i.valid()) << i.getErrorLog();
        EXPECT_TRUE(i.isInstanceRoot());
        // An instance's state belongs to the way it was reached, so two lookups give two states.
        // They still show the same data, as the checks below confirm.
        EXPECT_NE(i.getState().get(), again.getState().get());
        EXPECT_EQ(int_value(i, "v"), ONE);
        const IObject below(i, "c");
        EXPECT_EQ(below.getFullName(), "/i/c");
        EXPECT_TRUE(below.isInstanceDescendant());
        EXPECT_EQ(below.instanceSourcePath(), "/a/c");
        EXPECT_EQ(below.getParent().getFullName(), "/i");
        EXPECT_NE(IObject(i, "c").getState().get(), below.getState().get());
    }
    // b's group made to share a's compound: read once for both.
    {
        qd_abc::Ogawa::IArchive raw(temp_path("k.abc"));
        ASSERT_TRUE(raw.isValid());
        // Child 2 of the file's root group is the group of the top object. In an object's group
        // child 0 is its property compound and the child objects follow, so a is child 1 and b
        // child 2.
        const qd_abc::Ogawa::IGroupPtr top = raw.getGroup()->getGroup(2);
        ASSERT_TRUE(top);
        const qd_abc::Ogawa::IGroupPtr a = top->getGroup(1);
        ASSERT_TRUE(a);
        const uint64_t compound = a->getChildPos(0), b = top->getChildPos(2);
        // Opened for both reading and writing, so the existing bytes are kept and not cut off. The
        // stream closes at the end of the block, which puts the change in the file before it is
        // opened again.
        std::fstream file(temp_path("k.abc"), std::ios::in | std::ios::out | std::ios::binary);
        // A group starts with its child count in 8 bytes, followed by 8 bytes of position for each
        // child. So b + 8 is the slot of child 0, b's compound.
        file.seekp(std::streamoff(b + 8));
        // Writes the position low byte first: k = 0 puts bits 0 to 7, and k = 7 puts bits 56 to
        // 63.
        for (int k = 0; k < 8; ++k) file.put(char(compound >> (8 * k)));
    }
    const IArchive archive = open("k.abc");
    const uint64_t before = getPropertyHeaderReadCount();
    EXPECT_EQ(int_value(IObject(archive.getTop(), "a"), "v"), ONE);
    // b was written with 5. Reading 1 proves that its group now leads to a's compound, and the
    // count below shows that the shared compound was read once, although two different objects
    // asked for it.
    EXPECT_EQ(int_value(IObject(archive.getTop(), "b"), "v"), ONE);
    EXPECT_EQ(getPropertyHeaderReadCount() - before, 1u);
}
