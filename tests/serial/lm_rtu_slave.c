/* SPDX-License-Identifier: MIT */
/* A libmodbus RTU slave on a serial device, for the line emulator tests.
 *
 *   lm_rtu_slave DEVICE BAUD [UNIT]
 *
 * Serves 100 coils, inputs and registers. Holding register 0 counts the
 * requests the slave has taken (set before each reply), so a reader can tell
 * which request a reply answered; holding register n (n >= 1) starts at 100 + n.
 * Prints READY once the port is open; ends on SIGTERM, or after 120 s. */
#include <errno.h>
#include <modbus.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: lm_rtu_slave DEVICE BAUD [UNIT]\n");
        return 2;
    }
    const int unit = argc > 3 ? atoi(argv[3]) : 1;
    modbus_t* ctx = modbus_new_rtu(argv[1], atoi(argv[2]), 'N', 8, 1);
    if (ctx == NULL || modbus_set_slave(ctx, unit) != 0 || modbus_connect(ctx) != 0) {
        fprintf(stderr, "lm_rtu_slave: %s\n", modbus_strerror(errno));
        return 1;
    }
    modbus_mapping_t* map = modbus_mapping_new(100, 100, 200, 100);
    if (map == NULL)
        return 1;
    for (int i = 1; i < 200; i++)
        map->tab_registers[i] = (uint16_t)(100 + i);
    printf("READY\n");
    fflush(stdout);
    const time_t end = time(NULL) + 120;
    uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    uint16_t count = 0;
    while (time(NULL) < end) {
        const int length = modbus_receive(ctx, query);
        if (length > 0) {
            map->tab_registers[0] = ++count;
            modbus_reply(ctx, query, length, map);
        } else if (length < 0 && errno != EMBBADCRC && errno != ETIMEDOUT && errno != EMBBADDATA) {
            usleep(1000);
        }
    }
    modbus_mapping_free(map);
    modbus_close(ctx);
    modbus_free(ctx);
    return 0;
}
