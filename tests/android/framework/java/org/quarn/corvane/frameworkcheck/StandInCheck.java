// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.frameworkcheck;

import org.objectweb.asm.Opcodes;
import org.objectweb.asm.tree.AnnotationNode;
import org.objectweb.asm.tree.ClassNode;
import org.objectweb.asm.tree.FieldNode;
import org.objectweb.asm.tree.MethodNode;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.TreeSet;

/**
 * Holds the project's stand-in for android.* to the real framework: every
 * public or protected class and member of the stand-in exists in the real
 * framework of each level from the one it claims (org.quarn.corvane.standin.Since),
 * with the same descriptor, the same kind (class or interface, abstract,
 * static, final, constructor, field or method), the same checked exceptions
 * and, for constants, the same value.
 *
 * Usage: StandInCheck STANDIN_JAR MIN_LEVEL LEVEL=FRAMEWORK_JAR...
 * Prints each class and member checked; exits 1 on any difference.
 */
public final class StandInCheck {
    private static final String SINCE = "Lorg/quarn/corvane/standin/Since;";

    private final int minimum;
    private final List<Framework> levels;
    private final List<String> failures = new ArrayList<>();
    private int checked;

    private StandInCheck(int minimum, List<Framework> levels) {
        this.minimum = minimum;
        this.levels = levels;
    }

    public static void main(String[] arguments) throws Exception {
        List<Framework> levels = Framework.levels(arguments, "StandInCheck STANDIN_JAR");
        StandInCheck check = new StandInCheck(Integer.parseInt(arguments[1]), levels);
        try (Framework standIn = new Framework(0, arguments[0])) {
            List<String> names = standIn.classNames();
            Collections.sort(names);
            for (String name : names) {
                if (name.startsWith("android/"))
                    check.checkClass(standIn.find(name));
            }
        }
        for (String failure : check.failures)
            System.out.println("FAIL " + failure);
        System.out.println(check.checked + " classes and members checked, " + check.failures.size() + " differ");
        System.exit(check.failures.isEmpty() && check.checked > 0 ? 0 : 1);
    }

    private static boolean visible(int access) {
        return (access & (Opcodes.ACC_PUBLIC | Opcodes.ACC_PROTECTED)) != 0 && (access & Opcodes.ACC_SYNTHETIC) == 0;
    }

    private static int since(List<AnnotationNode> annotations, int otherwise) {
        if (annotations != null) {
            for (AnnotationNode annotation : annotations) {
                if (annotation.desc.equals(SINCE))
                    return (Integer) annotation.values.get(1);
            }
        }
        return otherwise;
    }

    private static final int CLASS_KIND = Opcodes.ACC_INTERFACE | Opcodes.ACC_ABSTRACT | Opcodes.ACC_FINAL
            | Opcodes.ACC_ENUM | Opcodes.ACC_ANNOTATION;
    private static final int MEMBER_KIND = Opcodes.ACC_STATIC | Opcodes.ACC_ABSTRACT | Opcodes.ACC_FINAL;

    private static String kind(int access) {
        List<String> words = new ArrayList<>();
        words.add((access & Opcodes.ACC_PUBLIC) != 0 ? "public" : "protected");
        if ((access & Opcodes.ACC_STATIC) != 0)
            words.add("static");
        if ((access & Opcodes.ACC_ABSTRACT) != 0)
            words.add("abstract");
        if ((access & Opcodes.ACC_FINAL) != 0)
            words.add("final");
        if ((access & Opcodes.ACC_INTERFACE) != 0)
            words.add("interface");
        return String.join(" ", words);
    }

    /** The class's own modifiers, nested classes with their static flag from the InnerClasses table. */
    private static int classAccess(ClassNode node) {
        int access = node.access;
        for (org.objectweb.asm.tree.InnerClassNode inner : node.innerClasses) {
            if (inner.name.equals(node.name))
                access = inner.access;
        }
        return access & (CLASS_KIND | Opcodes.ACC_STATIC | Opcodes.ACC_PUBLIC | Opcodes.ACC_PROTECTED);
    }

    private void checkClass(ClassNode standIn) {
        int standInAccess = classAccess(standIn);
        if (!visible(standInAccess) && (standIn.access & Opcodes.ACC_PUBLIC) == 0)
            return;
        int classLevel = since(standIn.invisibleAnnotations, minimum);
        List<String> problems = new ArrayList<>();
        TreeSet<Integer> seen = new TreeSet<>();
        for (Framework framework : levels) {
            if (framework.level < classLevel)
                continue;
            ClassNode real = framework.find(standIn.name);
            if (real == null) {
                problems.add("missing at " + framework.level);
                continue;
            }
            seen.add(framework.level);
            int realAccess = classAccess(real);
            if (realAccess != standInAccess)
                problems.add("is " + kind(realAccess) + " at " + framework.level + ", the stand-in's " + kind(standInAccess));
            // A superclass that the SDK hides (BroadcastOptions' ComponentOptions)
            // stands between the two; the stand-in names the first public one.
            if (!java.util.Objects.equals(real.superName, standIn.superName)
                    && !(real.superName != null && framework.isSubclass(real.superName, standIn.superName)))
                problems.add("extends " + real.superName + " at " + framework.level);
            for (String implemented : standIn.interfaces) {
                if (!real.interfaces.contains(implemented) && !framework.isSubclass(real.name, implemented)
                        && !implementsSomewhere(framework, real, implemented))
                    problems.add("does not implement " + implemented + " at " + framework.level);
            }
        }
        line(standIn.name + " (" + kind(standInAccess) + ")", classLevel, seen, problems);
        for (FieldNode field : standIn.fields) {
            if (visible(field.access))
                checkField(standIn, field, since(field.invisibleAnnotations, classLevel));
        }
        for (MethodNode method : standIn.methods) {
            if (visible(method.access) && !method.name.equals("<clinit>"))
                checkMethod(standIn, method, since(method.invisibleAnnotations, classLevel));
        }
    }

    private static boolean implementsSomewhere(Framework framework, ClassNode node, String implemented) {
        for (ClassNode at = node; at != null; at = at.superName == null ? null : framework.find(at.superName)) {
            for (String direct : at.interfaces) {
                if (direct.equals(implemented))
                    return true;
                ClassNode parent = framework.find(direct);
                if (parent != null && implementsSomewhere(framework, parent, implemented))
                    return true;
            }
        }
        return false;
    }

    private void checkField(ClassNode owner, FieldNode field, int from) {
        List<String> problems = new ArrayList<>();
        TreeSet<Integer> seen = new TreeSet<>();
        for (Framework framework : levels) {
            if (framework.level < from)
                continue;
            FieldNode real = framework.field(owner.name, field.name, field.desc);
            if (real == null || !visible(real.access)) {
                problems.add((real == null ? "missing" : "not visible") + " at " + framework.level);
                continue;
            }
            seen.add(framework.level);
            if ((real.access & MEMBER_KIND) != (field.access & MEMBER_KIND))
                problems.add("is " + kind(real.access) + " at " + framework.level + ", the stand-in's " + kind(field.access));
            if (field.value != null && !field.value.equals(real.value))
                problems.add("is " + real.value + " at " + framework.level + ", the stand-in's " + field.value);
        }
        line(owner.name + "." + field.name + ":" + field.desc + (field.value != null ? " = " + field.value : ""), from,
                seen, problems);
    }

    private void checkMethod(ClassNode owner, MethodNode method, int from) {
        List<String> problems = new ArrayList<>();
        TreeSet<Integer> seen = new TreeSet<>();
        for (Framework framework : levels) {
            if (framework.level < from)
                continue;
            Framework.Declared<MethodNode> found = framework.declaringMethod(owner.name, method.name, method.desc);
            if (found != null && method.name.equals("<init>") && !found.owner.name.equals(owner.name))
                found = null;
            if (found == null || !visible(found.member.access)) {
                problems.add((found == null ? "missing" : "not visible") + " at " + framework.level);
                continue;
            }
            seen.add(framework.level);
            MethodNode real = found.member;
            if ((real.access & MEMBER_KIND) != (method.access & MEMBER_KIND))
                problems.add("is " + kind(real.access) + " at " + framework.level + ", the stand-in's " + kind(method.access));
            TreeSet<String> realChecked = checkedExceptions(framework, real.exceptions);
            TreeSet<String> standInChecked = checkedExceptions(framework, method.exceptions);
            if (!realChecked.equals(standInChecked))
                problems.add("throws " + realChecked + " at " + framework.level + ", the stand-in " + standInChecked);
        }
        line(owner.name + "." + method.name + method.desc, from, seen, problems);
    }

    private static TreeSet<String> checkedExceptions(Framework framework, List<String> exceptions) {
        TreeSet<String> checked = new TreeSet<>();
        for (String exception : exceptions) {
            if (isChecked(framework, exception))
                checked.add(exception);
        }
        return checked;
    }

    /** Walks the framework's classes up to the first java.* one, which this JVM has. */
    private static boolean isChecked(Framework framework, String exception) {
        String at = exception;
        while (!at.startsWith("java/")) {
            ClassNode node = framework.find(at);
            if (node == null)
                throw new IllegalStateException("The framework has no exception class " + at);
            at = node.superName;
        }
        try {
            Class<?> type = Class.forName(at.replace('/', '.'));
            return !RuntimeException.class.isAssignableFrom(type) && !Error.class.isAssignableFrom(type);
        } catch (ClassNotFoundException e) {
            throw new IllegalStateException("No class " + at, e);
        }
    }

    private void line(String what, int from, TreeSet<Integer> seen, List<String> problems) {
        ++checked;
        StringBuilder levelsSeen = new StringBuilder();
        for (int level : seen)
            levelsSeen.append(' ').append(level);
        System.out.println((problems.isEmpty() ? "ok   " : "FAIL ") + "from " + from + "  " + what + "  present at"
                + levelsSeen + (problems.isEmpty() ? "" : "  -- " + String.join("; ", problems)));
        if (!problems.isEmpty())
            failures.add(what + ": " + String.join("; ", problems));
    }
}
