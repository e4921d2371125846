// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.frameworkcheck;

import org.objectweb.asm.Opcodes;
import org.objectweb.asm.Type;
import org.objectweb.asm.tree.AbstractInsnNode;
import org.objectweb.asm.tree.ClassNode;
import org.objectweb.asm.tree.FieldInsnNode;
import org.objectweb.asm.tree.InsnList;
import org.objectweb.asm.tree.IntInsnNode;
import org.objectweb.asm.tree.JumpInsnNode;
import org.objectweb.asm.tree.LabelNode;
import org.objectweb.asm.tree.LdcInsnNode;
import org.objectweb.asm.tree.MethodInsnNode;
import org.objectweb.asm.tree.MethodNode;
import org.objectweb.asm.tree.TryCatchBlockNode;
import org.objectweb.asm.tree.TypeInsnNode;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.TreeSet;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * What Android Lint's NewApi check asks, read from class files: every
 * framework class and member that the checked jar references exists in the
 * real framework of the minimum API level and every level after it, unless
 * the reference sits under a Build.VERSION.SDK_INT guard, in which case it
 * must exist from the guard's level on. The classes ApiNN of the checked
 * package hold calls of level NN; a call into one must itself be guarded.
 *
 * The framework jars hold hidden members too, so this shows that a member
 * is there on a device of that level, not that it is public there; the
 * public levels taken from the SDK's reference are listed in PUBLIC_FROM
 * and a guard below one of them fails as well.
 *
 * References to java.* are left out: the framework jars hold only parts of
 * Android's core library, and a different part at each level.
 *
 * Usage: ApiLevelCheck CHECKED_JAR MIN_LEVEL LEVEL=FRAMEWORK_JAR...
 * Prints each reference checked; exits 1 on any failure.
 */
public final class ApiLevelCheck {
    private static final String OWN_PACKAGE = "org/quarn/corvane/";
    private static final Pattern HOLDER = Pattern.compile("org/quarn/corvane/Api(\\d+)");
    private static final String CONTEXT = "android/content/Context";
    private static final String CONTEXT_WRAPPER = "android/content/ContextWrapper";

    /** Members that the framework jars hold (hidden) before the level at which the SDK's reference made them public. */
    static final Map<String, Integer> PUBLIC_FROM = new LinkedHashMap<>();
    static {
        PUBLIC_FROM.put("android/app/BroadcastOptions", 34);
        PUBLIC_FROM.put("android/app/BroadcastOptions.makeBasic()Landroid/app/BroadcastOptions;", 34);
        PUBLIC_FROM.put("android/app/BroadcastOptions.setShareIdentityEnabled(Z)Landroid/app/BroadcastOptions;", 34);
        PUBLIC_FROM.put("android/app/BroadcastOptions.toBundle()Landroid/os/Bundle;", 34);
        PUBLIC_FROM.put("android/content/Context.sendBroadcast(Landroid/content/Intent;Ljava/lang/String;Landroid/os/Bundle;)V", 34);
        PUBLIC_FROM.put("android/content/BroadcastReceiver.getSentFromPackage()Ljava/lang/String;", 34);
        PUBLIC_FROM.put("android/content/Intent.getParcelableExtra(Ljava/lang/String;Ljava/lang/Class;)Ljava/lang/Object;", 33);
        PUBLIC_FROM.put("android/content/pm/PackageManager$ResolveInfoFlags", 33);
        PUBLIC_FROM.put("android/content/pm/PackageManager$ResolveInfoFlags.of(J)Landroid/content/pm/PackageManager$ResolveInfoFlags;", 33);
        PUBLIC_FROM.put("android/content/pm/PackageManager.queryBroadcastReceivers(Landroid/content/Intent;Landroid/content/pm/PackageManager$ResolveInfoFlags;)Ljava/util/List;", 33);
    }

    private final int minimum;
    private final List<Framework> levels;
    /** reference -> level it is needed from -> where */
    private final Map<String, Map<Integer, TreeSet<String>>> references = new TreeMap<>();
    private final List<String> failures = new ArrayList<>();

    private ApiLevelCheck(int minimum, List<Framework> levels) {
        this.minimum = minimum;
        this.levels = levels;
    }

    public static void main(String[] arguments) throws Exception {
        List<Framework> levels = Framework.levels(arguments, "ApiLevelCheck CHECKED_JAR");
        ApiLevelCheck check = new ApiLevelCheck(Integer.parseInt(arguments[1]), levels);
        try (Framework checked = new Framework(0, arguments[0])) {
            for (String name : checked.classNames())
                check.scan(checked.find(name));
        }
        System.exit(check.report() ? 0 : 1);
    }

    private static boolean isFramework(String internalName) {
        return internalName.startsWith("android/") || internalName.startsWith("dalvik/")
                || internalName.startsWith("com/android/");
    }

    private static int holderLevel(String internalName) {
        Matcher matcher = HOLDER.matcher(internalName);
        return matcher.matches() ? Integer.parseInt(matcher.group(1)) : 0;
    }

    private void scan(ClassNode node) {
        int classLevel = Math.max(minimum, holderLevel(node.name));
        String site = node.name.substring(node.name.lastIndexOf('/') + 1);
        type(node.superName, classLevel, site);
        for (String implemented : node.interfaces)
            type(implemented, classLevel, site);
        for (MethodNode method : node.methods)
            scan(method, classLevel, site + "." + method.name);
    }

    private void scan(MethodNode method, int classLevel, String site) {
        InsnList code = method.instructions;
        int[] level = new int[code.size()];
        java.util.Arrays.fill(level, classLevel);
        for (AbstractInsnNode insn = code.getFirst(); insn != null; insn = insn.getNext())
            guard(code, insn, level, site);
        for (TryCatchBlockNode handler : method.tryCatchBlocks) {
            if (handler.type != null)
                type(handler.type, level[code.indexOf(handler.handler)], site);
        }
        for (AbstractInsnNode insn = code.getFirst(); insn != null; insn = insn.getNext()) {
            int at = level[code.indexOf(insn)];
            if (insn instanceof MethodInsnNode) {
                MethodInsnNode call = (MethodInsnNode) insn;
                member(call.owner, call.name + call.desc, true, at, site);
            } else if (insn instanceof FieldInsnNode) {
                FieldInsnNode field = (FieldInsnNode) insn;
                member(field.owner, field.name + ":" + field.desc, false, at, site);
            } else if (insn instanceof TypeInsnNode) {
                type(((TypeInsnNode) insn).desc, at, site);
            } else if (insn instanceof LdcInsnNode && ((LdcInsnNode) insn).cst instanceof Type) {
                type(((Type) ((LdcInsnNode) insn).cst).getInternalName(), at, site);
            }
        }
    }

    /**
     * SDK_INT >= N (javac: if_icmplt past the guarded code) raises the level
     * of the code up to the jump's target; SDK_INT < N with an else raises
     * the else part. Other comparisons leave the level as it is, which can
     * only make the check stricter.
     */
    private void guard(InsnList code, AbstractInsnNode insn, int[] level, String site) {
        if (!(insn instanceof FieldInsnNode) || insn.getOpcode() != Opcodes.GETSTATIC)
            return;
        FieldInsnNode field = (FieldInsnNode) insn;
        if (!field.owner.equals("android/os/Build$VERSION") || !field.name.equals("SDK_INT"))
            return;
        AbstractInsnNode constant = next(insn);
        AbstractInsnNode jump = next(constant);
        Integer value = intConstant(constant);
        if (value == null || !(jump instanceof JumpInsnNode)) {
            System.out.println("note: an SDK_INT test in " + site + " that is not SDK_INT compared with a constant");
            return;
        }
        LabelNode target = ((JumpInsnNode) jump).label;
        int from = code.indexOf(jump) + 1;
        int to = code.indexOf(target);
        switch (jump.getOpcode()) {
        case Opcodes.IF_ICMPLT: // SDK_INT >= value
            raise(level, from, to, value);
            return;
        case Opcodes.IF_ICMPLE: // SDK_INT > value
            raise(level, from, to, value + 1);
            return;
        case Opcodes.IF_ICMPGE: // SDK_INT < value, else ...
        case Opcodes.IF_ICMPGT: { // SDK_INT <= value, else ...
            AbstractInsnNode before = target.getPrevious();
            while (before != null && before.getOpcode() < 0)
                before = before.getPrevious();
            if (before instanceof JumpInsnNode && before.getOpcode() == Opcodes.GOTO)
                raise(level, to, code.indexOf(((JumpInsnNode) before).label),
                        jump.getOpcode() == Opcodes.IF_ICMPGE ? value : value + 1);
            return;
        }
        default:
            System.out.println("note: an SDK_INT comparison in " + site + " that raises no level");
        }
    }

    private static void raise(int[] level, int from, int to, int value) {
        for (int i = from; i < to && i < level.length; ++i)
            level[i] = Math.max(level[i], value);
    }

    private static AbstractInsnNode next(AbstractInsnNode insn) {
        AbstractInsnNode at = insn == null ? null : insn.getNext();
        while (at != null && at.getOpcode() < 0)
            at = at.getNext();
        return at;
    }

    private static Integer intConstant(AbstractInsnNode insn) {
        if (insn == null)
            return null;
        int opcode = insn.getOpcode();
        if (opcode >= Opcodes.ICONST_M1 && opcode <= Opcodes.ICONST_5)
            return opcode - Opcodes.ICONST_0;
        if (opcode == Opcodes.BIPUSH || opcode == Opcodes.SIPUSH)
            return ((IntInsnNode) insn).operand;
        if (insn instanceof LdcInsnNode && ((LdcInsnNode) insn).cst instanceof Integer)
            return (Integer) ((LdcInsnNode) insn).cst;
        return null;
    }

    private void type(String internalName, int level, String site) {
        if (internalName == null)
            return;
        String element = internalName;
        if (element.startsWith("[")) {
            Type type = Type.getType(element).getElementType();
            if (type.getSort() != Type.OBJECT)
                return;
            element = type.getInternalName();
        }
        if (isFramework(element))
            add(element, level, site);
    }

    private void member(String owner, String nameAndType, boolean isMethod, int level, String site) {
        int holder = holderLevel(owner);
        if (holder > 0) {
            if (level < holder)
                failures.add(site + " calls " + owner + "." + nameAndType + " of API level " + holder
                        + " where only " + level + " is guarded");
            return;
        }
        if (owner.startsWith("[") || !isFramework(owner))
            return;
        add(owner + "." + nameAndType + (isMethod ? "" : ""), level, site);
    }

    private void add(String reference, int level, String site) {
        references.computeIfAbsent(reference, r -> new TreeMap<>()).computeIfAbsent(level, l -> new TreeSet<>()).add(site);
    }

    private boolean exists(Framework framework, String reference) {
        int dot = reference.indexOf('.');
        if (dot < 0)
            return framework.find(reference) != null;
        String owner = reference.substring(0, dot);
        String member = reference.substring(dot + 1);
        int colon = member.indexOf(':');
        if (colon >= 0)
            return framework.field(owner, member.substring(0, colon), member.substring(colon + 1)) != null;
        int paren = member.indexOf('(');
        Framework.Declared<MethodNode> found =
                framework.declaringMethod(owner, member.substring(0, paren), member.substring(paren));
        return found != null && (found.member.access & Opcodes.ACC_PRIVATE) == 0;
    }

    /** The application's context is a ContextWrapper (Application): a Context method must reach a real one there. */
    private boolean wrapperOverrides(Framework framework, String reference) {
        String member = reference.substring(reference.indexOf('.') + 1);
        int paren = member.indexOf('(');
        Framework.Declared<MethodNode> found =
                framework.declaringMethod(CONTEXT_WRAPPER, member.substring(0, paren), member.substring(paren));
        return found != null && found.owner.name.equals(CONTEXT_WRAPPER)
                && (found.member.access & Opcodes.ACC_ABSTRACT) == 0;
    }

    private boolean report() {
        StringBuilder levelNames = new StringBuilder();
        for (Framework framework : levels)
            levelNames.append(' ').append(framework.level);
        System.out.println("Framework levels read:" + levelNames + "; minimum " + minimum);
        int checked = 0;
        for (Map.Entry<String, Map<Integer, TreeSet<String>>> entry : references.entrySet()) {
            String reference = entry.getKey();
            StringBuilder present = new StringBuilder();
            for (Framework framework : levels) {
                if (exists(framework, reference))
                    present.append(' ').append(framework.level);
            }
            for (Map.Entry<Integer, TreeSet<String>> need : entry.getValue().entrySet()) {
                int from = need.getKey();
                ++checked;
                List<String> problems = new ArrayList<>();
                for (Framework framework : levels) {
                    if (framework.level < from)
                        continue;
                    if (!exists(framework, reference))
                        problems.add("missing at " + framework.level);
                    else if (reference.startsWith(CONTEXT + ".") && reference.contains("(")
                            && !wrapperOverrides(framework, reference))
                        problems.add("ContextWrapper does not implement it at " + framework.level);
                }
                Integer publicFrom = PUBLIC_FROM.get(reference);
                if (publicFrom != null && from < publicFrom)
                    problems.add("public only from " + publicFrom + " (SDK reference)");
                String line = (problems.isEmpty() ? "ok   " : "FAIL ") + "from " + from + "  " + reference
                        + "  present at" + present + (publicFrom != null ? "; public from " + publicFrom : "")
                        + "  [" + String.join(", ", need.getValue()) + "]";
                System.out.println(line + (problems.isEmpty() ? "" : "  -- " + String.join("; ", problems)));
                if (!problems.isEmpty())
                    failures.add(reference + ": " + String.join("; ", problems));
            }
        }
        System.out.println("Public levels taken from the SDK reference (the jars hold these members hidden earlier):");
        for (Map.Entry<String, Integer> entry : PUBLIC_FROM.entrySet())
            System.out.println("  " + entry.getValue() + "  " + entry.getKey());
        for (String failure : failures)
            System.out.println("FAIL " + failure);
        System.out.println(checked + " references checked, " + failures.size() + " failed");
        return failures.isEmpty() && checked > 0;
    }
}
