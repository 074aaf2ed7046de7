// The pipeline builder's bookkeeping and the blitters the route planner builds for pairs of
// formats: which nodes a route is made of, and which pairs have no route.
#include "pixmap/pipelinetest.h"

#include <pixmap/createblitter.h>
#include <pixmap/genycbcr.h>
#include <pixmap/uberblittergen.h>

#include <gtest/gtest.h>

#include <typeinfo>
#include <vector>

namespace createblitter_test {

// Counts by dynamic_cast, so a node of a class derived from T counts too. The zero counts of the
// general resampling nodes below therefore also show that the fixed-ratio nodes are not derived
// from them.
template<class T>
int CountNodes(const kqfastvector<IKQPixmapGen*>& gens) {
    int n = 0;
    for (IKQPixmapGen* g : gens)
        n += dynamic_cast<T*>(g) != nullptr;
    return n;
}

TEST(PixmapBlitterBuilder, DependenciesAndResamplingChoices) {
    KQPixmapUberBlitterGenerator gen;
    // The load becomes node 0, and the two extractions become nodes 1 and 2, both fed by it. The
    // dup and the swap only rearrange the stack: the expected indices leave no room for nodes of
    // their own.
    gen.ldsrc(0, 0, 0, 0, 8, 5, 0x3009, 32);
    gen.dup();
    gen.extract_8in32(1, 8, 5);
    gen.swap(1);
    gen.extract_8in16(0, 8, 5);
    ASSERT_EQ(gen.GetDependencies().size(), 2u);
    EXPECT_EQ(gen.GetDependencies()[0].consumer, 1u);
    EXPECT_EQ(gen.GetDependencies()[0].producer, 0u);
    EXPECT_EQ(gen.GetDependencies()[1].consumer, 2u);
    EXPECT_EQ(gen.GetDependencies()[1].producer, 0u);

    // No node for an identity request; a node once anything differs.
    const size_t before = gen.GetGenerators().size();
    // Positions count from pixel edges, so offset 0.5 with step 1 hits each pixel's centre. The
    // top of the stack is 8 wide, which makes a width of 8 the identity; asking for 9 is enough to
    // need a node.
    gen.pointh(0.5f, 1.0f, 8);
    EXPECT_EQ(gen.GetGenerators().size(), before);
    gen.pointh(0.5f, 1.0f, 9);
    EXPECT_NE(dynamic_cast<KQPixmapGenResampleRow*>(gen.GetGenerators().back()), nullptr);

    // The fixed-ratio nodes serve byte planes only, at exactly their offsets and steps.
    KQPixmapUberBlitterGenerator bytes;
    bytes.ldsrc(0, 0, 0, 0, 9, 7, 4, 9);
    // Samples fall at 0.5, 2.5, 4.5, 6.5 and 8.5, the centres of pixels 0, 2, 4, 6 and 8, so 9
    // pixels yield 5.
    bytes.linearh(0.5f, 2.0f, 5, false);
    EXPECT_NE(dynamic_cast<KQPixmapGenResampleRow_d2_p0_lin_u8*>(bytes.GetGenerators().back()), nullptr);
    // Offset 1.0 lies halfway between the centres of rows 0 and 1, so each output row blends a
    // pair of rows. The fourth sample, at 7.0, is past the centre of the last of the 7 rows.
    bytes.linearv(1.0f, 2.0f, 4, false);
    EXPECT_NE(dynamic_cast<KQPixmapGenResampleCol_x2_phalf_lin_u8*>(bytes.GetGenerators().back()), nullptr);
    // The same step at another offset no longer fits the fixed column node, so the general one
    // must be chosen.
    bytes.linearv(0.5f, 2.0f, 2, false);
    EXPECT_NE(dynamic_cast<KQPixmapGenResampleCol*>(bytes.GetGenerators().back()), nullptr);

    KQPixmapUberBlitterGenerator pixels;
    pixels.ldsrc(0, 0, 0, 0, 9, 7, 0x3009, 36);
    // The same request as for the byte plane above, but on another element type, which rules out
    // the fixed node.
    pixels.linearh(0.5f, 2.0f, 5, false);
    EXPECT_NE(dynamic_cast<KQPixmapGenResampleRow*>(pixels.GetGenerators().back()), nullptr);

    KQPixmapUberBlitterGenerator fields;
    fields.ldsrc(0, 0, 0, 0, 4, 5, 4, 4);
    fields.split_fields(4);
    ASSERT_EQ(fields.GetStack().size(), 2u);
    // Five rows split into rows 0, 2, 4 and rows 1, 3. Each stack entry names a generator and one
    // of its outputs, so the height has to be asked for that output.
    EXPECT_EQ(fields.GetStack()[0].generator->GetHeight((int)fields.GetStack()[0].outputIndex), 3);
    EXPECT_EQ(fields.GetStack()[1].generator->GetHeight((int)fields.GetStack()[1].outputIndex), 2);
}

// The result is borrowed from b and is valid only while b holds the blitter. It is null both for a
// missing blitter and for one that is not a pipeline, so the ASSERT_NE checks cover both cases.
KQPixmapUberBlitter* AsPipeline(const kqautoptr<IKQPixmapBlitter>& b) { return dynamic_cast<KQPixmapUberBlitter*>(b.get()); }

TEST(PixmapBlitterBuilder, CreateClearsTheOrdersAStatefulNodeForbids) {
    {  // One conversion feeding all three planes.
        KQPixmapUberBlitterGenerator gen;
        gen.ldsrc(0, 0, 0, 0, 8, 4, 0x3009, 32);
        // One node now has three outputs on the stack. Running the planes apart would drive that
        // shared node more than once, so both flags are expected to be cleared.
        gen.rgb32_to_ycbcr601();
        const kqautoptr<IKQPixmapBlitter> b = gen.create();
        ASSERT_NE(AsPipeline(b), nullptr);
        EXPECT_FALSE(AsPipeline(b)->AllowsSplit());
        EXPECT_FALSE(AsPipeline(b)->AllowsSeparate());
        // create() hands the nodes over to the blitter and leaves the generator empty.
        EXPECT_TRUE(gen.GetGenerators().empty());
    }
    {  // Three planes, each with its own node.
        KQPixmapUberBlitterGenerator gen;
        // No node is shared between the planes here, so the same flags must survive although there
        // are again three outputs.
        for (int plane : {2, 0, 1}) {
            gen.ldsrc(0, plane, 0, 0, 8, 4, 4, 8);
            gen.conv_8_to_32F();
        }
        const kqautoptr<IKQPixmapBlitter> b = gen.create();
        ASSERT_NE(AsPipeline(b), nullptr);
        EXPECT_TRUE(AsPipeline(b)->AllowsSplit());
        EXPECT_TRUE(AsPipeline(b)->AllowsSeparate());
    }
    {  // One output never clears a flag.
        KQPixmapUberBlitterGenerator gen;
        gen.ldsrc(0, 0, 0, 0, 8, 4, 0x3009, 32);
        // The same kind of load as in the first case, but with one output there is no second plane
        // to compete for the nodes.
        gen.convd_8888_to_565();
        const kqautoptr<IKQPixmapBlitter> b = gen.create();
        ASSERT_NE(AsPipeline(b), nullptr);
        EXPECT_TRUE(AsPipeline(b)->AllowsSplit());
        EXPECT_TRUE(AsPipeline(b)->AllowsSeparate());
    }
}

// Fills in only formats and sizes; the rest of both layouts stays zero, as no pixels are blitted.
// Both sides have the same size, so a resampling node in a route comes from differing chroma
// planes and not from scaling. The result is null when the pair has no route.
kqautoptr<IKQPixmapBlitter> Build(int dstFormat, int srcFormat, int w = 16, int h = 12) {
    KQPixmapLayout dst{}, src{};
    dst.format = dstFormat;
    src.format = srcFormat;
    dst.width = src.width = w;
    dst.height = src.height = h;
    return KQPixmapCreateBlitter(dst, src);
}

// A pipeline has three output slots, and those a format does not use are null.
int Outputs(const KQPixmapUberBlitter& b) {
    int n = 0;
    for (int i = 0; i < 3; ++i)
        n += b.GetOutputGenerator(i) != nullptr;
    return n;
}

TEST(PixmapCreateBlitter, RoutesAreBuiltOfTheExpectedNodes) {
    {  // RGB to 4:2:0: the fixed halving nodes on both chroma planes, three outputs.
        const auto b = Build(kKQPixmapFormat_YUV420, kKQPixmapFormat_XRGB8888);
        ASSERT_NE(AsPipeline(b), nullptr);
        const auto& g = AsPipeline(b)->GetGenerators();
        EXPECT_EQ(CountNodes<KQPixmapGenRGB32ToYCbCr601>(g), 1);
        EXPECT_EQ(CountNodes<KQPixmapGenResampleRow_d2_p0_lin_u8>(g), 2);
        EXPECT_EQ(CountNodes<KQPixmapGenResampleCol_x2_phalf_lin_u8>(g), 2);
        EXPECT_EQ(CountNodes<KQPixmapGenResampleRow>(g) + CountNodes<KQPixmapGenResampleCol>(g), 0);
        EXPECT_EQ(Outputs(*AsPipeline(b)), 3);
    }
    {  // 4:2:0 to UYVY: re-sited down only (offset 0.25, step 0.5), then packed.
        const auto b = Build(kKQPixmapFormat_UYVY, kKQPixmapFormat_YUV420);
        ASSERT_NE(AsPipeline(b), nullptr);
        const auto& g = AsPipeline(b)->GetGenerators();
        // At 16 by 12 the 4:2:0 chroma planes are 8 by 6 and UYVY needs 8 by 12. Only the height
        // changes, hence one column node per plane and no row nodes.
        EXPECT_EQ(CountNodes<KQPixmapGenResampleCol_d2_pnqrtr_lin_u8>(g), 2);
        EXPECT_EQ(CountNodes<KQPixmapGenResampleRow>(g) + CountNodes<KQPixmapGenResampleRow_x2_p0_lin_u8>(g), 0);
        EXPECT_EQ(CountNodes<KQPixmapGen_B8x3_To_B8G8_R8G8>(g), 1);
        EXPECT_EQ(Outputs(*AsPipeline(b)), 1);
    }
    {  // Full-range grey to luma: neutral chroma from one fill node, a range conversion, chroma dropped.
        const auto b = Build(kKQPixmapFormat_Y8, kKQPixmapFormat_I8);
        ASSERT_NE(AsPipeline(b), nullptr);
        const auto& g = AsPipeline(b)->GetGenerators();
        EXPECT_EQ(CountNodes<KQPixmapGenFill8>(g), 1);
        EXPECT_EQ(CountNodes<KQPixmapGenYCbCrToYCbCrGeneric>(g), 1);
        EXPECT_EQ(Outputs(*AsPipeline(b)), 1);
    }
    {
        const auto b = Build(kKQPixmapFormat_YUYV, kKQPixmapFormat_UYVY);
        ASSERT_NE(AsPipeline(b), nullptr);
        // The two formats hold the same samples with the bytes of each 16-bit pair exchanged, so
        // one swap does it.
        EXPECT_EQ(CountNodes<KQPixmapGen_Swap8In16>(AsPipeline(b)->GetGenerators()), 1);
    }
    {
        const auto b = Build(kKQPixmapFormat_NV12, kKQPixmapFormat_YUV420);
        ASSERT_NE(AsPipeline(b), nullptr);
        // The two chroma planes are interleaved into one, which leaves luma and chroma as the two
        // outputs.
        EXPECT_EQ(CountNodes<KQPixmapGen_B8x2_To_B8R8>(AsPipeline(b)->GetGenerators()), 1);
        EXPECT_EQ(Outputs(*AsPipeline(b)), 2);
    }
    {  // Half floats: raised to floats, chroma dropped, luma back to bytes.
        const auto b = Build(kKQPixmapFormat_Y8, kKQPixmapFormat_YUV422_16F);
        ASSERT_NE(AsPipeline(b), nullptr);
        const auto& g = AsPipeline(b)->GetGenerators();
        // All three planes are raised, but only the luma that is kept is turned back into bytes.
        EXPECT_EQ(CountNodes<KQPixmapGen_16F_To_32F>(g), 3);
        EXPECT_EQ(CountNodes<KQPixmapGen_32F_To_8>(g), 1);
    }
    {
        const auto b = Build(kKQPixmapFormat_RGB565, kKQPixmapFormat_RGB888);
        ASSERT_NE(AsPipeline(b), nullptr);
        const auto& g = AsPipeline(b)->GetGenerators();
        // The route goes through 32-bit pixels, so two conversions are expected instead of one
        // direct node.
        EXPECT_EQ(CountNodes<KQPixmapGen_R8G8B8_To_A8R8G8B8>(g), 1);
        EXPECT_EQ(CountNodes<KQPixmapGen_X8R8G8B8_To_R5G6B5>(g), 1);
    }
}

TEST(PixmapCreateBlitter, EqualFormatsCopyAndUnroutablePairsGiveNoBlitter) {
    // Null and Pal4 are in this list to show that equal formats give a copy even where conversions
    // to or from them are refused below.
    for (int f : {kKQPixmapFormat_Null, kKQPixmapFormat_ARGB8888, kKQPixmapFormat_YUV420, kKQPixmapFormat_Pal4})
        EXPECT_NE(dynamic_cast<KQPixmapUberBlitterDirectCopy*>(Build(f, f).get()), nullptr) << f;
    struct Pair {
        int dst, src;
    };
    // The destination comes first in each pair, as in Build, while the failure message prints
    // source first.
    const Pair none[] = {
        {kKQPixmapFormat_Pal8, kKQPixmapFormat_XRGB8888}, {kKQPixmapFormat_Pal1, kKQPixmapFormat_Y8},
        {kKQPixmapFormat_XRGB8888, kKQPixmapFormat_Null}, {kKQPixmapFormat_Null, kKQPixmapFormat_XRGB8888},
        {kKQPixmapFormat_XRGB8888, kKQPixmapFormat_ARGB8888}, {kKQPixmapFormat_ARGB8888, kKQPixmapFormat_RGB565},
        {kKQPixmapFormat_XRGB8888, kKQPixmapFormat_XVYU}, {kKQPixmapFormat_YUV420, kKQPixmapFormat_XVYU},
        {kKQPixmapFormat_Y8, kKQPixmapFormat_XVYU},
    };
    for (const Pair& p : none)
        EXPECT_EQ(Build(p.dst, p.src).get(), nullptr) << p.src << " -> " << p.dst;
    // XVYU is refused as a source above but can be a destination. The temporary blitter lives
    // until the comparison is done, so the borrowed pointer is still valid there.
    EXPECT_NE(AsPipeline(Build(kKQPixmapFormat_XVYU, kKQPixmapFormat_RGB565)), nullptr);
}

}  // namespace createblitter_test
