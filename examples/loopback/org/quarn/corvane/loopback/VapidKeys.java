// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

package org.quarn.corvane.loopback;

import java.math.BigDecimal;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.security.AlgorithmParameters;
import java.security.GeneralSecurityException;
import java.security.KeyFactory;
import java.security.Signature;
import java.security.interfaces.ECPublicKey;
import java.security.spec.ECGenParameterSpec;
import java.security.spec.ECParameterSpec;
import java.security.spec.ECPoint;
import java.security.spec.ECPublicKeySpec;
import java.security.spec.EllipticCurve;
import java.security.spec.ECFieldFp;
import java.util.Arrays;
import java.util.Base64;
import java.util.Locale;
import java.util.Map;

/**
 * VAPID (RFC 8292): the application server's P-256 key and the check of the
 * "Authorization: vapid t=..., k=..." header of each push request.
 */
final class VapidKeys {
    private static final long MAX_LIFETIME_SECONDS = 24 * 60 * 60; // RFC 8292 §2
    private static final Map<String, String> CHALLENGE = Map.of("WWW-Authenticate", "vapid");
    private static final ECParameterSpec P256 = p256();

    private VapidKeys() {
    }

    /** Accepts base64url with or without padding; null when it is not base64url. */
    static byte[] decodeBase64Url(String text) {
        try {
            return Base64.getUrlDecoder().decode(text);
        } catch (IllegalArgumentException e) {
            return null;
        }
    }

    /** The key of a 65-byte uncompressed point, or null when it is not a point on P-256. */
    static ECPublicKey publicKey(byte[] point) {
        if (point.length != 65 || point[0] != 4)
            return null;
        BigInteger x = new BigInteger(1, Arrays.copyOfRange(point, 1, 33));
        BigInteger y = new BigInteger(1, Arrays.copyOfRange(point, 33, 65));
        if (!onCurve(x, y))
            return null;
        try {
            KeyFactory factory = KeyFactory.getInstance("EC");
            return (ECPublicKey) factory.generatePublic(new ECPublicKeySpec(new ECPoint(x, y), P256));
        } catch (GeneralSecurityException e) {
            return null;
        }
    }

    /**
     * Throws a 401 refusal for missing or unreadable credentials and a 403 one
     * for credentials that are readable but not good for this subscription.
     */
    static void check(String authorization, LoopbackService.Registration registration, String audience,
            long nowSeconds) throws Refusal {
        if (authorization == null)
            throw unauthorized("No Authorization header; this subscription requires vapid t=<JWT>, k=<key>");
        String[] schemeAndParameters = authorization.trim().split("\\s+", 2);
        if (!schemeAndParameters[0].equalsIgnoreCase("vapid") || schemeAndParameters.length < 2)
            throw unauthorized("Authorization is not of the vapid scheme");
        String token = null;
        String key = null;
        for (String parameter : schemeAndParameters[1].split(",")) {
            int equals = parameter.indexOf('=');
            if (equals < 0)
                throw unauthorized("Authorization parameter without a value");
            String name = parameter.substring(0, equals).trim().toLowerCase(Locale.ROOT);
            String value = unquote(parameter.substring(equals + 1).trim());
            if (name.equals("t"))
                token = value;
            else if (name.equals("k"))
                key = value;
        }
        if (token == null || key == null)
            throw unauthorized("vapid Authorization needs both t and k");
        byte[] keyBytes = decodeBase64Url(key);
        if (keyBytes == null)
            throw unauthorized("vapid k is not base64url");

        String[] jws = token.split("\\.", -1);
        if (jws.length != 3)
            throw unauthorized("vapid t is not a JWT in JWS compact form");
        Map<String, Object> header = jsonPart(jws[0], "header");
        Map<String, Object> claims = jsonPart(jws[1], "claims");
        byte[] signature = decodeBase64Url(jws[2]);
        if (signature == null)
            throw unauthorized("The JWT signature is not base64url");

        if (!Arrays.equals(keyBytes, registration.vapidKey()))
            throw forbidden("vapid k is not the key this subscription was registered with");
        if (!"ES256".equals(header.get("alg")))
            throw forbidden("The JWT is not signed with ES256");
        if (!verifies(registration.vapidPublicKey(), jws[0] + "." + jws[1], signature))
            throw forbidden("The JWT signature does not verify with the registered key");
        if (!(claims.get("exp") instanceof BigDecimal))
            throw forbidden("The JWT has no numeric exp claim");
        // Compared exactly: a fractional or huge exp is not rounded into range.
        BigDecimal expires = (BigDecimal) claims.get("exp");
        if (expires.compareTo(BigDecimal.valueOf(nowSeconds)) <= 0)
            throw forbidden("The JWT has expired");
        if (expires.compareTo(BigDecimal.valueOf(nowSeconds + MAX_LIFETIME_SECONDS)) > 0)
            throw forbidden("The JWT expires more than 24 hours from now");
        if (!audience.equals(claims.get("aud")))
            throw forbidden("The JWT aud is not " + audience);
    }

    // RFC 7515 §3.4: the signature is R || S, 32 bytes each, not DER.
    private static boolean verifies(ECPublicKey key, String signingInput, byte[] signature) {
        if (signature.length != 64)
            return false;
        try {
            Signature verifier = Signature.getInstance("SHA256withECDSAinP1363Format");
            verifier.initVerify(key);
            verifier.update(signingInput.getBytes(StandardCharsets.US_ASCII));
            return verifier.verify(signature);
        } catch (GeneralSecurityException e) {
            return false;
        }
    }

    private static Map<String, Object> jsonPart(String part, String what) throws Refusal {
        byte[] bytes = decodeBase64Url(part);
        Map<String, Object> object =
                bytes == null ? null : Json.parseObject(new String(bytes, StandardCharsets.UTF_8));
        if (object == null)
            throw unauthorized("The JWT " + what + " is not base64url JSON");
        return object;
    }

    private static String unquote(String value) {
        if (value.length() >= 2 && value.startsWith("\"") && value.endsWith("\""))
            return value.substring(1, value.length() - 1);
        return value;
    }

    private static boolean onCurve(BigInteger x, BigInteger y) {
        EllipticCurve curve = P256.getCurve();
        BigInteger p = ((ECFieldFp) curve.getField()).getP();
        if (x.compareTo(p) >= 0 || y.compareTo(p) >= 0)
            return false;
        BigInteger left = y.multiply(y).mod(p);
        BigInteger right = x.pow(3).add(curve.getA().multiply(x)).add(curve.getB()).mod(p);
        return left.equals(right);
    }

    private static ECParameterSpec p256() {
        try {
            AlgorithmParameters parameters = AlgorithmParameters.getInstance("EC");
            parameters.init(new ECGenParameterSpec("secp256r1"));
            return parameters.getParameterSpec(ECParameterSpec.class);
        } catch (GeneralSecurityException e) {
            throw new IllegalStateException("This Java runtime has no P-256", e);
        }
    }

    private static Refusal unauthorized(String reason) {
        return new Refusal(401, reason, CHALLENGE);
    }

    private static Refusal forbidden(String reason) {
        return new Refusal(403, reason);
    }
}
