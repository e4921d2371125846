// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.frameworkcheck;

import org.objectweb.asm.ClassReader;
import org.objectweb.asm.tree.ClassNode;
import org.objectweb.asm.tree.FieldNode;
import org.objectweb.asm.tree.MethodNode;

import java.io.IOException;
import java.io.InputStream;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

/**
 * The class files of one jar, read on demand: an API level's framework
 * (android-all, which holds the hidden members as well as the public ones)
 * or a jar to check.
 */
final class Framework implements AutoCloseable {
    final int level;
    private final ZipFile jar;
    private final Map<String, ClassNode> classes = new HashMap<>();

    Framework(int level, String path) throws IOException {
        this.level = level;
        jar = new ZipFile(path);
    }

    /** The framework jars of a check's command line, JAR MIN_LEVEL LEVEL=FRAMEWORK_JAR...; exits on a bad one. */
    static List<Framework> levels(String[] arguments, String usage) throws IOException {
        if (arguments.length < 3) {
            System.err.println("usage: " + usage + " MIN_LEVEL LEVEL=FRAMEWORK_JAR...");
            System.exit(2);
        }
        List<Framework> levels = new ArrayList<>();
        for (int i = 2; i < arguments.length; ++i)
            levels.add(open(arguments[i]));
        return levels;
    }

    /** "LEVEL=PATH" */
    private static Framework open(String argument) throws IOException {
        int equals = argument.indexOf('=');
        if (equals <= 0)
            throw new IllegalArgumentException("expected LEVEL=JAR, got " + argument);
        return new Framework(Integer.parseInt(argument.substring(0, equals)), argument.substring(equals + 1));
    }

    @Override
    public void close() throws IOException {
        jar.close();
    }

    List<String> classNames() {
        List<String> names = new ArrayList<>();
        jar.stream().forEach(entry -> {
            String name = entry.getName();
            if (name.endsWith(".class") && !name.startsWith("META-INF/"))
                names.add(name.substring(0, name.length() - 6));
        });
        return names;
    }

    /** The class, or null when this jar has none of that name. */
    ClassNode find(String internalName) {
        if (classes.containsKey(internalName))
            return classes.get(internalName);
        ClassNode node = null;
        ZipEntry entry = jar.getEntry(internalName + ".class");
        if (entry != null) {
            try (InputStream in = jar.getInputStream(entry)) {
                node = new ClassNode();
                new ClassReader(in).accept(node, ClassReader.SKIP_FRAMES);
            } catch (IOException e) {
                throw new IllegalStateException("Cannot read " + internalName + " from " + jar.getName(), e);
            }
        }
        classes.put(internalName, node);
        return node;
    }

    /** The method as a call resolves it: the class, its superclasses, then its interfaces. */
    MethodNode method(String owner, String name, String descriptor) {
        Declared<MethodNode> found = declaringMethod(owner, name, descriptor);
        return found == null ? null : found.member;
    }

    Declared<MethodNode> declaringMethod(String owner, String name, String descriptor) {
        for (String type = owner; type != null;) {
            ClassNode node = find(type);
            if (node == null)
                break;
            for (MethodNode method : node.methods) {
                if (method.name.equals(name) && method.desc.equals(descriptor))
                    return new Declared<>(node, method);
            }
            type = node.superName;
        }
        return interfaceMethod(owner, name, descriptor);
    }

    private Declared<MethodNode> interfaceMethod(String owner, String name, String descriptor) {
        ClassNode node = find(owner);
        if (node == null)
            return null;
        for (String implemented : node.interfaces) {
            Declared<MethodNode> found = declaringMethod(implemented, name, descriptor);
            if (found != null)
                return found;
        }
        return node.superName == null ? null : interfaceMethod(node.superName, name, descriptor);
    }

    FieldNode field(String owner, String name, String descriptor) {
        for (String type = owner; type != null;) {
            ClassNode node = find(type);
            if (node == null)
                return null;
            for (FieldNode field : node.fields) {
                if (field.name.equals(name) && field.desc.equals(descriptor))
                    return field;
            }
            for (String implemented : node.interfaces) {
                FieldNode found = field(implemented, name, descriptor);
                if (found != null)
                    return found;
            }
            type = node.superName;
        }
        return null;
    }

    /** Whether the class is, or descends from, the other. */
    boolean isSubclass(String type, String ancestor) {
        for (String at = type; at != null;) {
            if (at.equals(ancestor))
                return true;
            ClassNode node = find(at);
            if (node == null)
                return false;
            at = node.superName;
        }
        return false;
    }

    static final class Declared<T> {
        final ClassNode owner;
        final T member;

        Declared(ClassNode owner, T member) {
            this.owner = owner;
            this.member = member;
        }
    }
}
